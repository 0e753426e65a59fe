#!/usr/bin/env bash
# Times reading and writing of large panels against bcftools, interleaved, in one sitting:
#   bench/panel.sh [SAMPLES] [SITES] [THREADS]   (defaults 2500 samples = 5,000 haplotypes,
#                                                 1,000,000 sites, 4 threads)
# 1. varsk reads a bgzipped panel (VariantIndicator_VCF, generation 0 of one organism) against
#    `bcftools view -Ou -o /dev/null` on the same file; peak memory of both.
# 2. varsk writes a bgzipped, CSI-indexed VCF of 1,000 organisms at every site (its time less
#    that of step 1 at the same thread count) against `bcftools view -Oz --threads N` and
#    `bcftools index` rewriting that file.
# 3. The admixture example end to end on one thread.
# The panel is made by bench/make_panel.py in a temporary directory and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
samples=${1:-2500}
sites=${2:-1000000}
threads=${3:-4}
varsk=${VARSK:-build/varsk}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/make_panel.py --samples "$samples" --sites "$sites" | bgzip -@ "$threads" \
    > "$work/panel.vcf.gz"
length=$((3 * sites + 10))
for run in read write; do
    {
        echo "PopulationConfigGenerator_ConstantSize popconfig"
        echo "    population_size = $([ $run = read ] && echo 1 || echo 1000)"
        echo "    generation_count = 0"
        echo "    chromosome_pair_count = 1"
        echo "    chromosome_lengths = $length"
        echo
        echo "VariantIndicator_VCF panel"
        echo "    filename = $work/panel.vcf.gz"
        echo
        if [ $run = write ]; then
            echo "Reporter_VCF vcf"
            echo "    locus_list = panel"
            echo "    compression = bgzip"
            echo
        fi
        echo "SimulatorConfig"
        echo "    population_config_generator = popconfig"
        echo "    variant_indicator = panel"
        [ $run = write ] && echo "    reporter = vcf"
    } > "$work/$run.txt"
done
timed() { # label command...: prints "label seconds peak_kB"
    local label=$1
    shift
    /usr/bin/time -f "$label %e %M" "$@" > /dev/null 2>> "$work/times"
}
for repeat in 1 2 3; do
    rm -rf "$work"/out_* "$work"/copy.vcf.gz*
    timed varsk_read_t1 "$varsk" "$work/read.txt" output_directory="$work/out_r1" threads=1
    timed bcftools_view_Ou bcftools view -Ou -o /dev/null "$work/panel.vcf.gz"
    timed varsk_read_tN "$varsk" "$work/read.txt" output_directory="$work/out_rN" threads="$threads"
    timed varsk_write_tN "$varsk" "$work/write.txt" output_directory="$work/out_w" threads="$threads"
    timed bcftools_view_Oz_tN sh -c "bcftools view --threads $threads -Oz -o $work/copy.vcf.gz \
        $work/out_w/vcf_pop1.vcf.gz && bcftools index --threads $threads $work/copy.vcf.gz"
    timed admixture_example_t1 "$varsk" examples/admixture/pulse.txt \
        output_directory="$work/out_a" seed=1 threads=1
done
python3 - "$work/times" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    label, seconds, kb = line.split()
    rows.setdefault(label, []).append((float(seconds), int(kb)))
median = {k: statistics.median(s for s, _ in v) for k, v in rows.items()}
for label, values in rows.items():
    print("%-22s median %7.2f s  peak %8.1f MB  (%s)" % (
        label, median[label], max(kb for _, kb in values) / 1024,
        " ".join("%.2f" % s for s, _ in values)))
print("read ratio (varsk t1 / bcftools -Ou): %.2f" % (median["varsk_read_t1"] / median["bcftools_view_Ou"]))
write = median["varsk_write_tN"] - median["varsk_read_tN"]
print("write ratio ((varsk write - read) / bcftools -Oz + index): %.2f" % (write / median["bcftools_view_Oz_tN"]))
PY

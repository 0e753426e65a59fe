#!/usr/bin/env python3
"""Writes a large phased panel as VCF text to standard output, for the panel benchmarks.

    python3 bench/make_panel.py --samples 2500 --sites 1000000 | bgzip -@ 4 > panel.vcf.gz

Biallelic SNPs every 3 bp on one contig, each with its own allele frequency; fixed seed. The
files this makes are large: never commit them.
"""

import argparse
import random
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=int, default=2500)
    parser.add_argument("--sites", type=int, default=1000000)
    parser.add_argument("--seed", type=int, default=29)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    out = sys.stdout
    out.write("##fileformat=VCFv4.2\n##contig=<ID=chr1,length=%d>\n" % (3 * args.sites + 10))
    out.write('##FORMAT=<ID=GT,Number=1,Type=String,Description="Phased genotype">\n')
    out.write("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\t" +
              "\t".join("S%d" % (i + 1) for i in range(args.samples)) + "\n")
    genotypes = ["0|0", "0|1", "1|0", "1|1"]
    for site in range(args.sites):
        p = rng.random()
        q = 1 - p
        weights = [q * q, q * p, p * q, p * p]
        row = "\t".join(rng.choices(genotypes, weights, k=args.samples))
        out.write("chr1\t%d\t.\tA\tG\t.\tPASS\t.\tGT\t%s\n" % (3 * site + 1, row))


if __name__ == "__main__":
    main()

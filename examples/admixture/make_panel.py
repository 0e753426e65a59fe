#!/usr/bin/env python3
"""Writes a small phased reference panel as bgzip-compressed VCF (standard library only).

Two source populations, 50 samples each (srcA_1 ... srcA_50, then srcB_1 ... srcB_50), on two
chromosomes of 1,000,000 bp with 500 biallelic SNPs each. Every site has its own allele
frequency in each source, drawn independently, so that the sources differ at most sites.
The seed is fixed: the same command always writes the same file.

    python3 examples/admixture/make_panel.py examples/admixture/panel.vcf.gz
"""

import random
import struct
import sys
import zlib

SAMPLES_PER_SOURCE = 50
SITES_PER_CHROMOSOME = 500
CHROMOSOME_LENGTH = 1000000
SEED = 29


def bgzf_block(data):
    """One BGZF block: a gzip member whose extra field gives the block size."""
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    deflated = compressor.compress(data) + compressor.flush()
    header = struct.pack("<BBBBIBBHBBHH", 31, 139, 8, 4, 0, 0, 255, 6, 66, 67, 2,
                         len(deflated) + 25)
    trailer = struct.pack("<II", zlib.crc32(data) & 0xFFFFFFFF, len(data))
    return header + deflated + trailer


def write_bgzf(path, text):
    data = text.encode()
    with open(path, "wb") as out:
        for start in range(0, len(data), 65280):
            out.write(bgzf_block(data[start:start + 65280]))
        out.write(bgzf_block(b""))  # the end-of-file marker block


def panel_text():
    rng = random.Random(SEED)
    samples = (["srcA_%d" % (i + 1) for i in range(SAMPLES_PER_SOURCE)] +
               ["srcB_%d" % (i + 1) for i in range(SAMPLES_PER_SOURCE)])
    lines = ["##fileformat=VCFv4.2",
             "##source=examples/admixture/make_panel.py"]
    for chromosome in ("chr1", "chr2"):
        lines.append("##contig=<ID=%s,length=%d>" % (chromosome, CHROMOSOME_LENGTH))
    lines.append('##FORMAT=<ID=GT,Number=1,Type=String,Description="Phased genotype">')
    lines.append("\t".join(["#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO",
                            "FORMAT"] + samples))
    for chromosome in ("chr1", "chr2"):
        positions = sorted(rng.sample(range(1, CHROMOSOME_LENGTH + 1), SITES_PER_CHROMOSOME))
        for number, position in enumerate(positions):
            ref, alt = rng.sample("ACGT", 2)
            frequencies = (rng.random(), rng.random())
            genotypes = []
            for source in (0, 1):
                p = frequencies[source]
                for _ in range(SAMPLES_PER_SOURCE):
                    genotypes.append("%d|%d" % (rng.random() < p, rng.random() < p))
            lines.append("\t".join([chromosome, str(position),
                                    "%s_snp%d" % (chromosome, number + 1), ref, alt, ".",
                                    "PASS", ".", "GT"] + genotypes))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_panel.py OUTPUT.vcf.gz")
    write_bgzf(sys.argv[1], panel_text())

// freqan DECK REPORT: statistical frequency analysis of extreme-value samples.
#include <cstdio>

#include "run/run.h"

int main(int argc, char** argv) { return freqan::run_program(argc, argv, stdin, stdout, stderr); }

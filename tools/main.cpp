/*
 * Binds run_program to the process's standard streams and returns its exit status.
 */
#include <cstdio>

#include "tools/deckgen.h"

int main(int argc, char** argv) {
  return freqan::deckgen::run_program(argc, argv, stdin, stdout, stderr);
}

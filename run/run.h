// The run: the deck reader and the driver that takes every data set through
// the fixed chain of sections.
#pragma once

#include <cstdio>

#include "format/format.h"
#include "run/workspace.h"

namespace freqan {

// Exit statuses of the program.
enum ExitStatus : int {
  kExitOk = 0,        // complete run
  kExitInternal = 1,  // a fault of the program itself
  kExitUsage = 2,     // bad command line, deck or report that cannot be opened
  kExitDeck = 3,      // bad deck: missing record, unreadable field, value out of range
  kExitData = 4,      // a data set that cannot be analysed
};

// Deck reader.  Each read checks the values the workspace or the later
// arithmetic cannot take before it stores anything, and throws DeckError.
void read_run_title(Workspace& ws, Deck& deck);
void echo_run_title(const Workspace& ws, Report& rep);
void read_run_controls(Workspace& ws, Deck& deck, Report& rep);
void read_data_set(Workspace& ws, Deck& deck, Report& rep);

// NBLK: the number of blocks of nine return periods.
int32_t block_count(int32_t nfreq);

// The whole run over an open deck: header, every data set, closing banner.
// Errors propagate as DeckError or DataError.
void run_deck(Workspace& ws, Deck& deck, Report& rep);

// The program: connects the channels named on the command line (or asked for
// on the console), runs the deck, prints the stop line, and turns every error
// into one "freqan: ..." line on `err` and an exit status.
int run_program(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace freqan

// The "PROBABILITY  DISTRIBUTION  ANALYSIS" section: for every analysed
// distribution its heading, its parameter line and, block by block, its
// return periods, factors, logarithms and quantiles.
#include <algorithm>
#include <vector>

#include "dist/dist.h"

namespace freqan {
namespace {

// The rows under the FREQ row of one distribution: factor, logarithm (only
// the logarithmic methods), quantile.
struct SectionRows {
  // Entry r of fmt and entry r of table make one printed row. A section with two rows leaves the
  // third pointers null, so a reader must stop at count.
  const Format* fmt[3];
  const FreqTable* table[3];
  int count;
};

// Writes three formats without values. In the first, 5(/) ends five records before the 30 blanks
// and 75 asterisks are placed.
void write_banner(Report& rep) {
  static const Format kTop("(5(/),30X,75('*'),/)");
  static const Format kTitle(
      "(30X,10('*'),10X,'PROBABILITY  DISTRIBUTION  ANALYSIS',     10X,10('*'),/)");
  static const Format kBottom("(30X,75('*'),/)");
  rep.write(kTop);
  rep.write(kTitle);
  rep.write(kBottom);
}

// k is the method number from 1 to kNumDist. The order of this table has to agree with kParam,
// values, the cases of rows_of and the index of IOPT1, because k selects in all of them. The
// formats are static, so they are parsed on the first call only, and their addresses stay fixed
// for the plans that Report keeps by format address.
void write_heading(Report& rep, int k) {
  static const Format kHeading[kNumDist] = {
      Format("(3(/),40X,10('*'),10X,'NORMAL DISTRIBUTION',10X,10('*'),/)"),
      Format("(3(/),40X,10('*'),5X,'LN2 DISTRIBUTION',5X,10('*'),/)"),
      Format("(3(/),40X,10('*'),5X,'LN3 DISTRIBUTION',5X,10('*'),/)"),
      Format("(3(/),40X,10('*'),10X,'IWAI METHOD',10X,10('*'),/)"),
      Format("(3(/),40X,10('*'),10X,'GUMBEL METHOD',10X,10('*'),/)"),
      Format("(3(/),40X,10('*'),10X,'GUMBEL-CHOW METHOD',10X,10('*'),/)"),
      Format("(3(/),40X,10('*'),10X,'PEARSON TYPE 3 METHOD',10X,10('*'),/)"),
      Format("(3(/),40X,10('*'),10X,'LOG - PEARSON TYPE 3 METHOD',10X,    10('*'),/)"),
      Format("(3(/),40X,10('*'),10X,'EXTREMAL DISTRIBUTION',10X,          10('*'),/)"),
  };
  rep.write(kHeading[k - 1]);
}

// The number of values for a method must equal the number of F fields in its format. One value too
// many would make the format revert and start another record; one too few would cut the line at
// the first field without a value. Method 3 has four of each, and the closing ' )' still prints
// after the fourth because only a data descriptor without a value ends the transfer.
void write_parameters(const Workspace& ws, Report& rep, int k) {
  static const Format kParam[kNumDist] = {
      Format("(20X,'SM1=',F10.3,10X,'SD2='F10.3,/)"),
      Format("(20X,'SM4=',F10.6,10X,'SLD2='F10.6,/)"),
      Format("(20X,'DLAM1=',F10.6,10X,'SDA2='F10.6,8X,'A =',F10.3,        1X,'( AOR.=',F10.3,"
             "' )',/)"),
      Format("(20X,'LOG(XO+B)=',F10.6,10X,'1/A=',F10.6,10X,'B=',F10.3,    1X,'( BOR.=',F10.3,"
             "' )',/)"),
      Format("(20X,'XO =',F10.3,10X,'1/A='F10.6,10X,'YM=',F12.6,10X,      'SY=',F12.6,/)"),
      Format("(20X,'SM1=',F12.3,10X,'SD2=',F12.3,/)"),
      Format("(20X,'SM1=',F10.3,10X,'SD2=',F10.3,10X,'CSX=',F10.6,/)"),
      Format("(20X,'SM4=',F10.6,10X,'SLD2=',F10.6,10X,'CSL=',F10.6,/)"),
      Format("(20X,'SM4=',F10.3,9X,'SD2=',F10.3,6X,'CSX=',F10.6,          6X,'ALPHA=',F10.6,6X,"
             "'BALP=',F10.6,6X,'AALP=',F10.6,/)"),
  };
  const Param& p = ws.param;
  const Quant& q = ws.quant;
  const Analy& an = ws.analy;
  // Rebuilt on each call, unlike the formats, since the numbers belong to the workspace passed in.
  // A static table would keep those of the first call.
  const std::vector<float> values[kNumDist] = {
      {p.SM1, p.SD2},
      {p.SM4, p.SLD2},
      {p.DLAM1, p.SDA2, p.A, an.AOR},
      {p.LOGXOB, p.RAIW, p.B, an.BOR},
      {q.XO, q.RAGU, q.YM, q.SY},
      {p.SM1, p.SD2},
      {p.SM1, p.SD2, p.CSX},
      {p.SM4, p.SLD2, p.CSL},
      // The ET3 line shows the sample mean SM1 under the label "SM4=".
      {p.SM1, p.SD2, p.CSX, q.ALPHA, q.BALP, q.AALP},
  };
  Values v;
  for (float x : values[k - 1]) v.r(x);
  rep.write(kParam[k - 1], v);
}

// Returns pointers into ws, not copies, so ws must outlive the result. Methods 1 to 3 share the
// normal factors KZ1 of the workspace itself; the others have their own factors in ws.quant.
SectionRows rows_of(const Workspace& ws, int k) {
  // These formats must be static because their addresses leave the function in the result.
  static const Format kKZ1("(11X,'KZ1 :',9F12.6)");
  static const Format kKZ4("(11X,'KZ4 :',9F12.6)"), kKZ5("(11X,'KZ5 :',9F12.6)");
  static const Format kKZ6("(11X,'KZ6 :',9F12.6)"), kKZ7("(11X,'KZ7 :',9F12.6)");
  static const Format kKZ8("(11X,'KZ8 :',9F12.6)"), kKZ9("(11X,'KZ9 :',9F12.6)");
  static const Format kXL2("(11X,'XL2 :',9F12.6)"), kXL3("(11X,'XL3 :',9F12.6)");
  static const Format kXL4("(11X,'XL4 :',9F12.6)"), kXL8("(11X,'XL8 :',9F12.6)");
  static const Format kXP1("(11X,'XP1 :',9F12.3,1(/))"), kXP2("(11X,'XP2 :',9F12.3,1(/))");
  static const Format kXP3("(11X,'XP3 :',9F12.3,1(/))"), kXP4("(11X,'XP4 :',9F12.3,1(/))");
  static const Format kXP5("(11X,'XP5 :',9F12.3,1(/))"), kXP6("(11X,'XP6 :',9F12.3,1(/))");
  static const Format kXP7("(11X,'XP7 :',9F12.3,1(/))"), kXP8("(11X,'XP8 :',9F12.3,1(/))");
  static const Format kXP9("(11X,'XP9 :',9F12.3,1(/))");
  const Quant& q = ws.quant;
  switch (k) {
    case 1:
      return {{&kKZ1, &kXP1}, {&ws.KZ1, &q.XP1}, 2};
    case 2:
      return {{&kKZ1, &kXL2, &kXP2}, {&ws.KZ1, &q.XL2, &q.XP2}, 3};
    case 3:
      return {{&kKZ1, &kXL3, &kXP3}, {&ws.KZ1, &q.XL3, &q.XP3}, 3};
    case 4:
      return {{&kKZ4, &kXL4, &kXP4}, {&q.KZ4, &q.XL4, &q.XP4}, 3};
    case 5:
      return {{&kKZ5, &kXP5}, {&q.KZ5, &q.XP5}, 2};
    case 6:
      return {{&kKZ6, &kXP6}, {&q.KZ6, &q.XP6}, 2};
    case 7:
      return {{&kKZ7, &kXP7}, {&q.KZ7, &q.XP7}, 2};
    case 8:
      return {{&kKZ8, &kXL8, &kXP8}, {&q.KZ8, &q.XL8, &q.XP8}, 3};
    // Stands for method 9, but would also accept a k outside 1 to 9; the loop over kNumDist in the
    // caller keeps k in range.
    default:
      return {{&kKZ9, &kXP9}, {&q.KZ9, &q.XP9}, 2};
  }
}

// Blocks of nine return periods; the last block may be shorter, and its rows
// then stop before the record end that follows a full quantile row.
void write_blocks(const Workspace& ws, Report& rep, int k) {
  // The columns line up with the rows below: 10X and 'FREQ :' fill 16 columns as do 11X and 'KZ1
  // :', and 8X,I4 is 12 wide like F12.6 and F12.3.
  static const Format kFreq("(10X,'FREQ :',9(8X,I4))");
  const SectionRows rows = rows_of(ws, k);
  for (int b = 1; b <= ws.NBLK; ++b) {
    // First index of block b, counted from 1. With NFREQ = 12, block 2 starts at 9 * 2 - 8 = 10
    // and holds min(18, 12) - 10 + 1 = 3 periods. NBLK must not exceed the blocks that NFREQ
    // fills: with NFREQ = 9, a block 2 would get a count of 0.
    const int i1 = 9 * b - 8;
    const int count = std::min(9 * b, ws.NFREQ) - i1 + 1;
    rep.write(kFreq, Values().ints(ws.FREQ.from(i1, count), count));
    for (int r = 0; r < rows.count; ++r) {
      // One format serves full and short blocks, since the transfer stops at the first F field
      // that finds no value.
      rep.write(*rows.fmt[r], Values().reals(rows.table[r]->from(i1, count), count));
    }
  }
}

// The blanks in RANG    E are inside a literal, so they are printed as they stand, and the two
// adjacent literals join without a gap.
void write_range_notice(Report& rep) {
  static const Format kNotice(
      "(3(/),10X,'THIS DISTRIB. DONT RUN BECAUSE OF EXCESS RANG    E',' OF CSX (-1.02 <= CSX <= "
      "4.179415). CSX : COEFFI. OF SKEW ')");
  rep.write(kNotice);
}

}  // namespace

void print_distribution_report(const Workspace& ws, Report& rep) {
  write_banner(rep);
  for (int k = 1; k <= kNumDist; ++k) {
    // A value of 1 leaves the distribution out. The test comes before the heading so that nothing
    // of it appears in the report.
    if (ws.quant.IOPT1(k) == 1) continue;
    write_heading(rep, k);
    // CSXOUT is a flag kept in a float, hence the exact comparison. Method 9 then shows its
    // heading and the notice, but no parameters or quantiles.
    if (k == 9 && ws.param.CSXOUT == 1.0f) {
      write_range_notice(rep);
      continue;
    }
    write_parameters(ws, rep, k);
    write_blocks(ws, rep, k);
  }
}

}  // namespace freqan

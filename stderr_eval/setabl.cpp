// The working table of one standard-error evaluation.
#include "stderr_eval/stderr_eval.h"

namespace freqan {

void SETABL(Report& rep, const Table<float, kMaxData>& data, const Table<float, kMaxData>& PP,
            const Table<float, kMaxData>& factor, const Table<float, kMaxData>& XPC,
            const Table<float, kMaxData>& DXP2, float SSQ, int NDFSE, float SE, int n) {
  static const Format kTitle("(20X,'*****          STANDARD  ERROR  METHOD          *****',/)");
  static const Format kRule("(15X,90('-'))");
  // The last heading carries two raw bytes of the single-byte katakana code
  // page (middle dot, TO); the report passes them through unchanged.  The
  // literal is split so that the hex escape ends before "XP".
  static const Format kHead(
      "(20X,'ORDER',11X,'DATA',9X,'SN(xi)',13X,'KZ',8X,'CAL. XP',  7X,'(\xA5"
      "\xC4"
      "XP)^2')");
  static const Format kRow("(20X,I5,5X,F10.2,2(5X,F10.5),5X,F10.2,F15.2)");
  static const Format kSum("(22X,'SUM',60X,F15.2)");
  static const Format kEnd("(20X,'DEGREE OF FREEDOM =',I5,38X,'SE=',F15.2,///)");
  rep.write(kTitle);
  rep.write(kRule);
  rep.write(kHead);
  rep.write(kRule);
  for (int i = 1; i <= n; ++i) {
    rep.write(kRow, Values().i(i).r(data(i)).r(PP(i)).r(factor(i)).r(XPC(i)).r(DXP2(i)));
  }
  rep.write(kRule);
  rep.write(kSum, Values().r(SSQ));
  rep.write(kRule);
  rep.write(kEnd, Values().i(NDFSE).r(SE));
}

}  // namespace freqan

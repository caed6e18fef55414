// Format control shared by the write and the read operation (internal to the
// format library).
#pragma once

#include "format/format.h"

namespace freqan {

// Levels of parentheses, the outer pair included.
constexpr int kMaxLevels = 8;

inline bool is_data_item(const Item& it) {
  return it.kind == ItemKind::Int || it.kind == ItemKind::Real || it.kind == ItemKind::Text;
}

// Walks the items of `f` for a transfer of `count` values and feeds `h`:
//   h.literal(item)   a literal
//   h.skip(n)         nX
//   h.slash()         "/"
//   h.data(item, k)   data descriptor paired with value k (0-based)
//   h.revert()        final ")" with values remaining: the record ends
// The operation ends at the first data descriptor that finds no value left,
// or at the final ")" when no value is left or no data descriptor was used.
template <class Handler>
void run_format(const Format& f, int count, Handler& h) {
  struct Level {
    int open;  // index of the GroupOpen item
    int left;  // passes still to run, this one included
  };
  const std::vector<Item>& items = f.items();
  Level stack[kMaxLevels];
  int depth = 0;
  int next = 0;
  bool used = false;
  int pc = 0;
  for (;;) {
    const Item& it = items[pc];
    switch (it.kind) {
      case ItemKind::GroupOpen:
        stack[depth++] = {pc, it.repeat};
        ++pc;
        break;
      case ItemKind::GroupClose: {
        Level& top = stack[depth - 1];
        if (--top.left > 0) {
          pc = top.open + 1;
          break;
        }
        if (--depth > 0) {
          ++pc;
          break;
        }
        if (!used || next == count) return;
        h.revert();
        pc = f.reversion();
        if (pc != 0) stack[depth++] = {0, 1};  // the outer parentheses stay open
        break;
      }
      case ItemKind::Literal:
        h.literal(it);
        ++pc;
        break;
      case ItemKind::Skip:
        h.skip(it.w);
        ++pc;
        break;
      case ItemKind::Slash:
        h.slash();
        ++pc;
        break;
      default:
        for (int r = 0; r < it.repeat; ++r) {
          if (next == count) return;
          h.data(it, next++);
          used = true;
        }
        ++pc;
        break;
    }
  }
}

}  // namespace freqan

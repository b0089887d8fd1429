// The notice list: a small ring, oldest first.
#include "app/platform/notices.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct Notice {
  char text[NOTICE_BYTES];
  int64_t untilNs;  // 0: not drawn yet
};

struct NoticeList {
  Notice notices[NOTICE_COUNT];
  int count;  // notices[0..count) are live, oldest first
};
NoticeList list = {};

// Closes the gap so the list stays oldest first. i must be below count; for the last notice the
// length comes to 0 and only count drops.
void Remove(int i) {
  std::memmove(&list.notices[i], &list.notices[i + 1],
               sizeof(Notice) * static_cast<size_t>(list.count - i - 1));
  --list.count;
}

}  // namespace

void PostNotice(const char* format, ...) {
  Notice notice;
  va_list args;
  va_start(args, format);
  std::vsnprintf(notice.text, sizeof notice.text, format, args);
  va_end(args);
  notice.untilNs = 0;
  for (int i = 0; i < list.count; ++i) {
    if (std::strcmp(list.notices[i].text, notice.text) == 0) {
      Remove(i);
      break;
    }
  }
  // Comes after the duplicate is taken out, so reposting a showing text in a full list pushes out
  // no other notice.
  if (list.count == NOTICE_COUNT) Remove(0);
  list.notices[list.count++] = notice;
}

int CurrentNotices(int64_t nowNs, const char* texts[NOTICE_COUNT]) {
  for (int i = 0; i < list.count;) {
    Notice& notice = list.notices[i];
    if (notice.untilNs == 0) notice.untilNs = nowNs + NOTICE_NS;
    if (nowNs >= notice.untilNs) {
      // The next notice slides into slot i, so i stays put.
      Remove(i);
      continue;
    }
    ++i;
  }
  // Pointers are taken only once removals are done, since Remove shifts the texts they point at.
  for (int i = 0; i < list.count; ++i) texts[i] = list.notices[i].text;
  return list.count;
}

void ClearNotices() { list = {}; }

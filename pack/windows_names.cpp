#include "pack/windows_names.h"

#include "platform/charset.h"

namespace {

WChar upperAscii(WChar c) { return c >= 'a' && c <= 'z' ? WChar(c - 32) : c; }

bool isDeviceName(const WideString& component) {
  // The part before the first dot, with the blanks before that dot: "con .txt" is CON too.
  size_t end = component.find(u'.');
  if (end == WideString::npos) end = component.size();
  while (end > 0 && component[end - 1] == u' ') end--;
  WideString base;
  for (size_t i = 0; i < end; i++) base += upperAscii(component[i]);
  static const char16_t* const plain[] = {u"CON", u"PRN", u"AUX", u"NUL"};
  for (const char16_t* d : plain)
    if (base == d) return true;
  if (base.size() == 4 && base[3] >= u'1' && base[3] <= u'9') {
    WideString stem = base.substr(0, 3);
    return stem == u"COM" || stem == u"LPT";
  }
  return false;
}

}  // namespace

const char* windowsNameProblem(const WideString& component) {
  if (component.empty()) return nullptr;
  for (char16_t c : component) {
    if (c < 0x20) return "holds a control character, which Windows refuses in names";
    switch (c) {
      case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*':
        return "holds one of < > : \" | ? *, which Windows refuses in names";
      default:
        break;
    }
  }
  char16_t last = component.back();
  if (last == u'.' && component != u"." && component != u"..")
    return "ends with a dot, which Windows drops";
  if (last == u' ') return "ends with a blank, which Windows drops";
  if (isDeviceName(component)) return "is a device name on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9)";
  return nullptr;
}

WideString windowsCaseKey(const WideString& name) {
  WideString key(name);
  for (char16_t& c : key) c = char16_t(upperWideChar(WChar(c)));
  return key;
}

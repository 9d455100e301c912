// The text forms of the HTML view: one table per function, the fallback
// chain of the view, and hostile texts that must stay inside their buffers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/html_text.h"

namespace {

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

// The default instructions, each text preceded by a blank as the start
// dialog builds them.
const char* const kInstructions =
    " <ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"
    " <li>Use <b>Browse</b> button to select the destination"
    " folder from the folders tree. It can be also entered"
    " manually.</lI><br><br>"
    " <lI>If the destination folder does not exist, it will be"
    " created automatically before extraction.</lI></ul>";

std::string toHtml(const std::string& text) {
  std::vector<char> buffer(htmlBufferSize(text.size()));
  memcpy(buffer.data(), text.c_str(), text.size() + 1);
  textToHtml(buffer.data(), buffer.size());
  return buffer.data();
}

std::string toText(const std::string& text) {
  char* out = htmlToText(text.c_str());
  std::string result = out;
  delete[] out;
  return result;
}

// The placeholder's text when the browser cannot be used.
std::string fallback(const std::string& text) {
  return toText(looksLikeHtml(text.c_str()) ? text : toHtml(text));
}

}  // namespace

TEST(HtmlText, LooksLikeHtml) {
  const struct {
    std::string text;
    bool html;
  } cases[] = {
      {"", false},
      {"plain text", false},
      {"<b>bold</b>", true},
      {"<b>opening tags only<br>", false},
      {"</" + std::string(17, 'x') + ">", true},  // '>' is the 18th character
      {"</" + std::string(18, 'x') + ">", false},
      {"</ x", false},
      {"text ends in </", false},
      {"<", false},
      {"> then </", false},
      {kInstructions, true},
      {kStyle, true},  // the style block of textToHtml closes a tag
  };
  for (const auto& c : cases) EXPECT_EQ(looksLikeHtml(c.text.c_str()), c.html) << c.text;
}

TEST(HtmlText, TextToHtml) {
  const struct {
    const char* text;
    const char* html;  // after the style block
  } cases[] = {
      {"", ""},
      {"one line", "one line"},
      {"line\r\nnext", "line\r\nnext"},                // a single pair stays
      {"para\r\n\r\nnext", "para<br>next"},            // one blank line: one break
      {"para\r\n\r\n\r\nnext", "para<br><br>next"},    // two blank lines: two
      {"end\r\n\r\n", "end<br>"},
      {"a   b", "a &nbsp;&nbsp;b"},                    // runs of blanks keep their width
      {"a \r\n b", "a \r\n b"},                        // a blank after a line break is the first
      {"a\nb\rc", "a\nb\rc"},                          // lone CR and LF are no pairs
      {"\r\n\r\r\n", "\r\n\r\r\n"},
      {"x<y & z", "x<y & z"},                          // nothing else is escaped
      {"\x81\x40\x82 \xe0", "\x81\x40\x82 \xe0"},      // bytes of a double-byte code page pass
  };
  for (const auto& c : cases) EXPECT_EQ(toHtml(c.text), kStyle + c.html) << c.text;
}

TEST(HtmlText, HtmlToText) {
  const struct {
    std::string text;
    std::string plain;
  } cases[] = {
      {"", ""},
      {kInstructions,
       " Press Install button to start extraction.\r\n\r\n"
       " Use Browse button to select the destination folder from the folders tree. "
       "It can be also entered manually.\r\n\r\n"
       " If the destination folder does not exist, it will be created automatically before extraction."},
      {"<p>One</p><P>Two</P>", "One\r\n\r\nTwo\r\n\r\n"},
      {"a<br>b<BR>c</b>", "a\r\nb\r\nc"},
      {"<br/>x</b>", "x"},                                  // only the exact forms break lines
      {"<STYLE>p{color:red}</Style>text</b>", "text"},
      {"<style type=\"x\">kept</style>", "kept"},           // only the bare <style> opens a block
      {"a&amp;b&nbsp;c</b>", "abc"},                        // entities of HTML are dropped
      {"a&amp;b", "a&amp;b"},                               // plain text keeps them
      {"&" + std::string(19, 'x') + "; </b>", " "},         // ';' within 20 characters
      {"&" + std::string(20, 'x') + ";</b>", "&" + std::string(20, 'x') + ";"},
      {"a & b</b>", "a & b"},
      {"line\r\nnext</b>", "line next"},                    // line breaks of HTML are blanks
      {"line\r\nnext", "line\r\nnext"},                     // of plain text they stay
      {"a  \r\n  b</b>", "a b"},
      {"a     b", "a b"},                                   // blanks shrink in plain text too
      {"open <b", "open "},                                 // an unclosed tag runs to the end
      {"ends in <", "ends in "},
      {"x</b><style>never closed", "x"},
      {"\x81<b>\x82</b>\xff", "\x81\x82\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(toText(c.text), c.plain) << c.text;
}

TEST(HtmlText, FallbackOfPlainAndHtmlTexts) {
  // A plain text goes through textToHtml first: its blank lines and blank
  // runs become breaks and entities, which the plain form turns back.
  EXPECT_EQ(fallback("Terms of use.\r\n\r\nYou may   install this.\r\nNo warranty."),
            "Terms of use.\r\nYou may install this. No warranty.");
  EXPECT_EQ(fallback("one\r\n\r\n\r\ntwo"), "one\r\n\r\ntwo");
  // A licence in HTML: paragraph ends become blank lines, tags and entities go.
  EXPECT_EQ(fallback("<html><body><p>Licence &copy; Brindle</p><p>Read <i>this</i>.</p></body></html>"),
            "Licence Brindle\r\n\r\nRead this.\r\n\r\n");
}

TEST(HtmlText, HostileTextsStayInsideTheirBuffers) {
  std::vector<std::string> texts = {
      std::string(65536, '<'),
      std::string(65536, ' '),
      std::string(65536, '&'),
      std::string(65536, '\r'),
  };
  std::string entities;
  while (entities.size() < 65536) entities += "&amp;";
  texts.push_back(entities);
  std::string pairs;
  while (pairs.size() < 65536) pairs += "\r\n";
  texts.push_back(pairs);
  std::string bytes;
  for (int i = 0; i < 65536; i++) bytes += static_cast<char>(0x80 + (i * 7) % 0x80);
  texts.push_back(bytes + "\x81");  // a lead byte right before the end
  for (const std::string& text : texts) {
    std::string html = toHtml(text);
    EXPECT_LE(html.size(), htmlBufferSize(text.size()));
    std::string plain = toText(html);
    EXPECT_LE(plain.size(), html.size());
    EXPECT_LE(toText(text).size(), text.size());
  }
  EXPECT_EQ(toHtml(std::string(65536, ' ')), kStyle + " " + [] {
    std::string s;
    for (int i = 1; i < 65536; i++) s += "&nbsp;";
    return s;
  }());
}

TEST(HtmlText, SmallBufferCutsTheResult) {
  // Room for the text only: the result is cut, the bytes after the buffer
  // stay untouched.
  const char text[] = "a   b\r\n\r\nc";
  std::vector<char> buffer(sizeof text + 70, '#');
  for (size_t capacity : {sizeof text, sizeof text + 40, sizeof text + 60}) {
    std::fill(buffer.begin(), buffer.end(), '#');
    memcpy(buffer.data(), text, sizeof text);
    textToHtml(buffer.data(), capacity);
    std::string result = buffer.data();
    EXPECT_LT(result.size(), capacity);
    EXPECT_EQ(result, (kStyle + "a &nbsp;&nbsp;b<br>c").substr(0, result.size()));
    for (size_t i = result.size(); i < capacity; i++) ASSERT_EQ(buffer[i], 0) << capacity;
    for (size_t i = capacity; i < buffer.size(); i++) ASSERT_EQ(buffer[i], '#') << capacity;
  }
  EXPECT_EQ(htmlBufferSize(10), 316u);
  EXPECT_EQ(htmlBufferSize(SIZE_MAX / 2), 0u);
}

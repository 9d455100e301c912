// The text forms of the HTML view: telling markup from plain text, plain text
// turned into HTML, and HTML reduced to plain text for a plain edit control.
// Portable: no system calls, so the module and the tests share it.
//
// Markup characters ('<', '>', '&', ';', '/', blanks, CR, LF) are all below
// 0x40 and so never the trail byte of a double-byte character: the functions
// walk bytes and are right in every ANSI code page.
#pragma once

#include <cstddef>

// True when `text` holds "</" with a ">" among the next 18 characters after
// it: the text has a closing tag.
bool looksLikeHtml(const char* text);

// Rewrites the NUL-terminated `text` in place as HTML: a style block first,
// then the text with each run of k >= 2 CR LF pairs turned into k - 1 "<br>"
// and each blank after a blank into "&nbsp;". `capacity` is the size of the
// buffer holding `text`; 6 x its length + 256 always holds the result. A
// smaller buffer gets a result cut where the room ends, never an overrun.
// The buffer after the result is zero.
void textToHtml(char* text, size_t capacity);

// The plain form of `text`: tags dropped ("</p>" gives two CR LF pairs,
// "<br>" one, a <style> block goes whole), and when the text is HTML, line
// breaks become blanks and entities are dropped; runs of blanks shrink to
// one. Returns a new text to free with delete[], or null without memory.
char* htmlToText(const char* text);

// The size of the buffer that textToHtml needs for a text of `length`
// bytes, or 0 when it cannot be expressed.
size_t htmlBufferSize(size_t length);

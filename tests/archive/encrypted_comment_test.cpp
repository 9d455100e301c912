// The comment of archives with encrypted headers and of encrypted "CMT"
// blocks: read with the header password, or not at all.
#include <gtest/gtest.h>

#include <string>

#include "app/error_reporter.h"
#include "archive/crypt_bytes.h"
#include "archive/reader.h"
#include "extract/settings.h"

namespace {

const std::string password = "a header password of 31 chars!!";

class EncryptedCommentTest : public WorkDir {
 protected:
  // Opens `bytes` with `headerPassword` (empty: the prompt is refused) and
  // reads its comment into `text`.
  bool comment(const Bytes& bytes, const std::string& headerPassword, std::string* text) {
    writeBytes("c.zyr", bytes);
    ExtractSettings settings;
    textCopy(settings.headerPassword, headerPassword.c_str(), sizeof settings.headerPassword);
    ArchiveReader r(&settings);
    text->clear();
    if (!r.openArchive("c.zyr")) return false;
    ByteBuffer buffer;
    bool ok = r.getComment(buffer);
    text->assign(reinterpret_cast<const char*>(buffer.data), buffer.size);
    return ok;
  }
};

TEST_F(EncryptedCommentTest, CommentNeedsTheHeaderPassword) {
  const Bytes script = toBytes("Title=Encrypted setup\r\nSilent=1\r\n");
  for (int version : {29, 36}) {
    SCOPED_TRACE("version " + std::to_string(version));
    EncryptedEntry cmt = encryptedFile("CMT", script, password, version, saltBytes(5), true);
    cmt.header.type = blockService;
    cmt.header.attr = 0;

    // Encrypted data in an archive whose headers are in the clear.
    ArchiveBytes open;
    open.start().entry(cmt.header, cmt.data).file("f", toBytes("1")).end();
    // The same block inside encrypted headers.
    SealedArchive sealed(password, version, saltBytes(20));
    sealed.start().entry(cmt).file("f", toBytes("1")).end();

    std::string text;
    for (const Bytes* bytes : {&open.b, &sealed.a.b}) {
      resetTestState();
      EXPECT_TRUE(comment(*bytes, password, &text)) << testFrontend.log();
      EXPECT_EQ(toBytes(text), script);
      EXPECT_EQ(errorReporter.getCode(), 0) << testFrontend.log();
    }

    // Without a password: no comment and no message for clear headers; the
    // encrypted headers fail like a wrong password.
    resetTestState();
    EXPECT_FALSE(comment(open.b, "", &text));
    EXPECT_EQ(testFrontend.log(), "");
    resetTestState();
    EXPECT_FALSE(comment(sealed.a.b, "", &text));
    EXPECT_TRUE(testFrontend.hasLine("CRC failed in the encrypted file c.zyr (wrong password ?)"))
        << testFrontend.log();
    EXPECT_EQ(errorReporter.getCode(), codeCrc);
  }
}

}  // namespace

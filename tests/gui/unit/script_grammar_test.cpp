// The setup script's grammar and the text rules of its commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/win32/script_grammar.h"
#include "platform/strings.h"

typedef std::u16string U;

// Every command line of a script as "name|value" ("name" alone without '=').
static std::vector<U> lines(const U& script) {
  static WChar name[scriptBufferSize], value[scriptBufferSize];
  std::vector<U> out;
  bool eq;
  for (const WChar* p = script.c_str(); (p = readScriptLine(p, name, value, &eq));)
    out.push_back(eq ? U(name) + u"|" + U(value) : U(name));
  return out;
}

static std::vector<U> params(const U& value) {
  static WChar out[scriptBufferSize];
  std::vector<U> all;
  const WChar* p = value.c_str();
  for (int i = 0; i < 6; i++) {
    p = splitParameter(p, out);
    all.push_back(out);
  }
  while (!all.empty() && all.back().empty()) all.pop_back();
  return all;
}

static U block(const U& script) {
  WChar* b = readScriptBlock(script.c_str());
  U out(b);
  memFree(b);
  return out;
}

TEST(ScriptGrammar, Table) {
  struct Case {
    const char* what;
    U script;
    std::vector<U> lines;
  };
  const Case cases[] = {
      {"LF, CR LF, lone CR, final CR", u"A=1\nB=2\r\nC=3\rD=4\r", {u"A|1", u"B|2", u"C|3", u"D|4"}},
      {"last line without a break", u"Title=x\n\nTitle", {u"Title|x", u"", u"Title"}},
      {"first '=' splits, blanks kept", u" Path = a=b ", {u" Path | a=b "}},
      {"empty value", u"Silent=", {u"Silent|"}},
      {"empty script", u"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(lines(c.script), c.lines) << c.what;

  struct Match {
    U name;
    ScriptKeyword keyword;
  };
  const Match matches[] = {
      {u"Title", kwTitle},        {u"tItLe", kwTitle},   {u"SHORTCUT", kwShortcut}, {u"savepath", kwSavePath},
      {u"Title ", kwNone},        {u" Title", kwNone},   {u"Titl", kwNone},         {u"Titles", kwNone},
      {u"", kwNone},              {u"{", kwNone},        {u"ExtSign", kwExtSign},   {u"presetup", kwPresetup},
  };
  for (const Match& m : matches)
    EXPECT_EQ(matchKeyword(m.name.c_str()), m.keyword) << std::string(m.name.begin(), m.name.end());

  struct Split {
    U value;
    std::vector<U> params;
  };
  const Split splits[] = {
      {u"P,app.exe,Group,Desc", {u"P", u"app.exe", u"Group", u"Desc"}},
      {u" a,  b,\tc", {u" a", u"b", u"c"}},  // blanks at the start of p1 stay
      {u"D,\"a, b\",c", {u"D", u"a, b", u"c"}},
      {u"\"say \"\"hi\"\", ok\"", {u"say \"hi\", ok"}},
      {u"\"\",x", {u"", u"x"}},   // an empty quoted parameter
      {u"\"\"", {}},
      {u"a\"\"b", {u"a\"b"}},     // a doubled quote outside a stretch
      {u"5\" disk,x", {u"5\" disk", u"x"}},  // no partner: an ordinary quote
      {u"a,,c", {u"a", u"", u"c"}},
      {u"1,2,3,4,5,6,7", {u"1", u"2", u"3", u"4", u"5", u"6"}},  // six at most
  };
  for (const Split& s : splits) EXPECT_EQ(params(s.value), s.params) << std::string(s.value.begin(), s.value.end());

  struct Block {
    const char* what;
    U after;  // the script after the command line
    U text;
  };
  const Block blocks[] = {
      {"braces", u"{\nline one  \n\nline two\n}\nTitle=x", u"line one\r\n\r\nline two\r\n"},
      {"no braces, runs to the end", u"first\r\nsecond", u"first\r\nsecond\r\n"},
      {"'}' ends, rest of it ignored", u"a\n} tail\nb", u"a\r\n"},
      {"'{' skipped while empty", u"{\n{\na\n{\n}", u"a\r\n{\r\n"},
      {"'=' means nothing", u"{\nSetup=run.exe\n}", u"Setup=run.exe\r\n"},
      {"empty", u"}", u""},
  };
  for (const Block& b : blocks) EXPECT_EQ(block(b.after), b.text) << b.what;
}

TEST(ScriptGrammar, LongLinesAndBlocksAreCut) {
  U longLine = u"Title=" + U(10000, u'x') + u"\nPath=C:\\x";
  std::vector<U> got = lines(longLine);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], u"Title|" + U(scriptBufferSize - 1, u'x'));
  EXPECT_EQ(got[1], u"Path|C:\\x");

  U longName = U(5000, u'n') + u"=v";
  got = lines(longName);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], U(scriptBufferSize - 1, u'n') + u"|v");

  U many;
  for (int i = 0; i < 20000; i++) many += u"abcdefgh\n";
  U b = block(many);
  EXPECT_EQ(b.size(), scriptBlockLimit);
  EXPECT_EQ(b.substr(0, 10), u"abcdefgh\r\n");

  U param = U(9000, u'p');
  std::vector<U> p = params(param);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].size(), scriptBufferSize - 1);
}

TEST(ScriptGrammar, PhasesOfKeywords) {
  auto in = [](ScriptKeyword k, ScriptPhase p) { return (keywordPhases(k) >> p) & 1; };
  EXPECT_TRUE(in(kwDelete, phaseBeforeExtraction));
  EXPECT_TRUE(in(kwText, phaseDialogInit));
  EXPECT_TRUE(in(kwPath, phaseDialogInit));
  EXPECT_FALSE(in(kwPath, phaseEarly));
  EXPECT_TRUE(in(kwSetup, phaseAfterDialog));
  EXPECT_TRUE(in(kwPresetup, phaseInstallPressed));
  EXPECT_TRUE(in(kwTempMode, phaseEarly));
  EXPECT_TRUE(in(kwTempMode, phaseAfterLicense));
  EXPECT_FALSE(in(kwTempMode, phaseDialogInit));
  EXPECT_TRUE(in(kwLicense, phaseLicenseInit));
  EXPECT_TRUE(in(kwShortcut, phaseAfterExtraction));
  EXPECT_TRUE(in(kwSavePath, phaseEarly));
  EXPECT_EQ(keywordPhases(kwExtSign), 0u);
  for (int p = 0; p < 8; p++) {
    EXPECT_TRUE(in(kwSilent, static_cast<ScriptPhase>(p)));
    EXPECT_TRUE(in(kwOverwrite, static_cast<ScriptPhase>(p)));
  }
}

TEST(ScriptCommands, PathValues) {
  struct Case {
    U value;
    const WChar* programFiles;
    U folder;
  };
  const Case cases[] = {
      {u"Brindle\\Demo", u"C:\\Program Files", u"C:\\Program Files\\Brindle\\Demo"},
      {u"Brindle", u"C:\\Program Files\\", u"C:\\Program Files\\Brindle"},
      {u"Brindle", nullptr, u"Brindle"},  // no program-files folder
      {u".\\sub\\dir", u"C:\\P", u"sub\\dir"},
      {u"D:\\Apps\\x", u"C:\\P", u"D:\\Apps\\x"},
      {u"\\\\server\\share\\x", u"C:\\P", u"\\\\server\\share\\x"},
      {u"\"C:\\My Apps\\x\"", u"C:\\P", u"C:\\My Apps\\x"},
      {u"\"My App\"", u"C:\\P", u"C:\\P\\My App"},
  };
  WChar out[nameBufferSize];
  for (const Case& c : cases) {
    resolvePathValue(c.value.c_str(), c.programFiles, out);
    EXPECT_EQ(U(out), c.folder) << std::string(c.value.begin(), c.value.end());
  }
}

TEST(ScriptCommands, CommandSplitting) {
  struct Case {
    U command;
    U program;
    U params;
  };
  const Case cases[] = {
      {u"setup.exe", u"setup.exe", u""},
      {u"setup.exe /q x", u"setup.exe", u"/q x"},
      {u"\"C:\\My App\\setup.exe\" -x", u"C:\\My App\\setup.exe", u" -x"},  // the leading blank stays
      {u"\"C:\\My App\\setup.exe\"", u"C:\\My App\\setup.exe", u""},
      {u"setup.exe/q", u"setup.exe", u"/q"},
      {u"/x.exe", u"/x.exe", u""},
      {u"\"a b/c.exe\" /s", u"a b/c.exe", u" /s"},  // a slash inside quotes is part of the name
  };
  for (const Case& c : cases) {
    std::vector<WChar> buffer(c.command.begin(), c.command.end());
    buffer.push_back(0);
    WChar params[scriptBufferSize];
    WChar* program = splitCommand(buffer.data(), params, scriptBufferSize);
    EXPECT_EQ(U(program), c.program) << std::string(c.command.begin(), c.command.end());
    EXPECT_EQ(U(params), c.params) << std::string(c.command.begin(), c.command.end());
  }
}

TEST(ScriptCommands, TempModeQuestion) {
  WChar q[scriptBufferSize], t[scriptBufferSize];
  tempModeQuestion(u"Run it?@Demo", u"Run it?@Demo", u"", q, t);
  EXPECT_EQ(U(q), u"Run it?");
  EXPECT_EQ(U(t), u"Demo");
  tempModeQuestion(u"Line\\none, C:\\\\x,Title", u"Line\\none", u"C:\\\\x", q, t);
  EXPECT_EQ(U(q), u"Line\none");
  EXPECT_EQ(U(t), u"C:\\\\x");
  tempModeQuestion(u"Ask@", u"Ask@", u"", q, t);  // nothing after '@'
  EXPECT_EQ(U(q), u"Ask@");
  EXPECT_EQ(U(t), u"");
}

TEST(ScriptCommands, NamesThatStayInside) {
  const U inside[] = {u"*.tmp", u"old\\*.txt", u"sub", u"a.b", u"..x", u"x..", u"a\\\\b", u"sub/file"};
  const U outside[] = {u"",          u"..",       u"..\\x",    u"a\\..\\..\\x", u"sub/../..",  u"C:\\x",
                       u"C:x",       u"\\x",      u"/x",       u"\\\\srv\\share", u".",        u"...",
                       u".. \\x",    u"a\\. .\\b", u"x:stream"};
  for (const U& p : inside) EXPECT_TRUE(staysInside(p.c_str())) << std::string(p.begin(), p.end());
  for (const U& p : outside) EXPECT_FALSE(staysInside(p.c_str())) << std::string(p.begin(), p.end());
}

TEST(ScriptCommands, DestinationValueName) {
  WChar out[nameBufferSize];
  destinationValueName(u"C:\\Program Files/Brindle", out);
  EXPECT_EQ(U(out), u"C%%Program Files%Brindle");
}

static bool fakeExists(const WChar* name) {
  U n(name);
  return n == u"app.exe" || n == u"my tool.exe" || n == u"bin";
}

TEST(ScriptCommands, ShortcutTargets) {
  struct Case {
    U p2;
    U target;
    U arguments;
  };
  const Case cases[] = {
      {u"app.exe", u"app.exe", u""},
      {u"app.exe  -x y", u"app.exe", u"-x y"},
      {u"app.exe/x", u"app.exe", u"/x"},
      {u"my tool.exe -v", u"my tool.exe", u"-v"},  // the last existing prefix wins
      {u"\"C:\\a b\\c.exe\" -q", u"C:\\a b\\c.exe", u" -q"},
      {u"\"C:\\open", u"C:\\open", u""},
      {u"missing.exe -x", u"missing.exe -x", u""},
  };
  WChar target[nameBufferSize], arguments[nameBufferSize];
  for (const Case& c : cases) {
    splitShortcutTarget(c.p2.c_str(), target, arguments, fakeExists);
    EXPECT_EQ(U(target), c.target) << std::string(c.p2.begin(), c.p2.end());
    EXPECT_EQ(U(arguments), c.arguments) << std::string(c.p2.begin(), c.p2.end());
  }
}

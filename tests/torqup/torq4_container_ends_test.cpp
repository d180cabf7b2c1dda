// A container read through to its end: `add` writes behind a whole container only, and a run
// that meets a cut or damaged container names it and says where it goes wrong.
#include "tests/torqup/torq4_runner.h"

namespace torq4test {
namespace {

// What a damaged container looks like: its bytes made from the whole container's.
using Damage = std::function<std::string(const std::string&)>;

std::string Appended(const std::string& whole, const std::string& tail) { return whole + tail; }

// Cut at about two thirds: at a block boundary (the file ends between blocks inside the member),
// or `into` bytes into the next block.
std::string CutAtTwoThirds(const std::string& whole, std::size_t into) {
  return whole.substr(0, whole.size() * 2 / 3 / 512 * 512 + into);
}

// One byte of a block's data changed: the block fails its check.
std::string OneByteChanged(const std::string& whole, std::size_t at) {
  std::string damaged = whole;
  damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
  return damaged;
}

class ContainerEnds : public Torq4 {
 protected:
  void SetUp() override {
    Torq4::SetUp();
    WriteFile(P("a.txt"), NumberedLines("first", 20000));
    WriteFile(P("p.txt"), NumberedLines("added", 3000));
  }

  // The container of a.txt written with `settings`.
  std::string Whole(const std::vector<std::string>& settings) {
    fs::remove(P("c.tq"));
    EXPECT_EQ(Compress("a.txt", "c.tq", settings).status, 0);
    return ReadFile(P("c.tq"));
  }

  // `add` of p.txt (deleting it) to c.tq holding `bytes`, which must be refused with `code` and a
  // line that names c.tq and holds `where`, c.tq left byte for byte and p.txt kept.
  void ExpectAddRefused(const std::string& bytes, const std::vector<std::string>& settings, int code,
                        const std::string& where, const std::string& what) {
    WriteFile(P("c.tq"), bytes);
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"add", "indelete"});
    const RunResult r = Compress("p.txt", "c.tq", args);
    EXPECT_EQ(r.status, code) << what << "\n" << r.err;
    EXPECT_NE(r.err.find("*ERROR* " + S("c.tq") + ": " + where), std::string::npos) << what << "\n" << r.err;
    EXPECT_TRUE(ReadFile(P("c.tq")) == bytes) << what;
    EXPECT_TRUE(fs::exists(P("p.txt"))) << what;
    ExpectNoTemporaries();
  }
};

// Tails a file picks up on its way (a line end, a few letters, blanks) and cuts: each on the
// block coder, and one or two on every other method. A member written behind any of them would
// not be found by a restore.
TEST_F(ContainerEnds, AddRefusesAContainerThatDoesNotEndWithAWholeMember) {
  struct Case {
    const char* method;
    const char* name;
    Damage damage;
    int code;
    const char* where;
  };
  const Damage lineEnd = [](const std::string& w) { return Appended(w, "\n"); };
  const Damage crlf = [](const std::string& w) { return Appended(w, "\r\n"); };
  const Damage letters = [](const std::string& w) { return Appended(w, "abcdefg"); };
  const Damage blanks = [](const std::string& w) { return Appended(w, std::string(300, ' ')); };
  const Damage cutBetweenBlocks = [](const std::string& w) { return CutAtTwoThirds(w, 0); };
  const Damage cutInsideBlock = [](const std::string& w) { return CutAtTwoThirds(w, 100); };
  const Damage changedByte = [](const std::string& w) { return OneByteChanged(w, 3000); };
  const std::vector<Case> cases{
      {"adc", "a line end", lineEnd, 50, "holds 1 byte behind its last whole member"},
      {"adc", "CR LF", crlf, 50, "holds 2 bytes behind its last whole member"},
      {"adc", "7 letters", letters, 50, "holds 7 bytes behind its last whole member"},
      {"adc", "300 blanks", blanks, 50, "holds 300 bytes behind its last whole member"},
      {"adc", "a cut between blocks", cutBetweenBlocks, 11, "ends inside member 1: the file is cut or damaged"},
      {"adc", "a cut inside a block", cutInsideBlock, 50, "ends inside a block of member 1: the file is cut or damaged"},
      {"adc", "a changed byte", changedByte, 14, "member 1 is damaged: a block fails its check"},
      {"ndc", "a line end", lineEnd, 50, "holds 1 byte behind its last whole member"},
      {"ndc", "a cut between blocks", cutBetweenBlocks, 11, "ends inside member 1: the file is cut or damaged"},
      {"cx8", "300 blanks", blanks, 50, "holds 300 bytes behind its last whole member"},
      {"cx8", "a cut between blocks", cutBetweenBlocks, 13, "ends inside member 1: the file is cut or damaged"},
      {"cx7", "7 letters", letters, 50, "holds 7 bytes behind its last whole member"},
      {"cx7", "a cut inside a block", cutInsideBlock, 50, "ends inside a block of member 1: the file is cut or damaged"},
      {"vr8", "CR LF", crlf, 50, "holds 2 bytes behind its last whole member"},
      {"dc8", "a line end", lineEnd, 50, "holds 1 byte behind its last whole member"},
      {"dc8", "a cut inside a block", cutInsideBlock, 50, "ends inside a block of member 1: the file is cut or damaged"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> settings{std::string("mode=") + c.method};
    const std::string whole = Whole(settings);
    ExpectAddRefused(c.damage(whole), settings, c.code, c.where, std::string(c.method) + ", " + c.name);
  }
}

// Every form torq4 writes takes a member behind it, also with any number of zero bytes at its
// end (those too few for a restore to pass over go from the container); the same
// container with a line end behind it (letters for the 7-bit form, which passes over line ends
// and blanks between its records) is refused.
TEST_F(ContainerEnds, AddTakesEveryWholeFormAndRefusesItWithATail) {
  struct Form {
    std::vector<std::string> first;  // how the container is written
    std::vector<std::string> added;  // how the member is added
    std::vector<std::string> restore;
    const char* tail;
    const char* behind;  // the bytes behind the last whole block: the tail, and a line end written
  };
  const std::vector<Form> forms{
      {{"mode=adc"}, {"mode=adc"}, {}, "\n", "1 byte"},
      {{"mode=ndc"}, {"mode=ndc"}, {}, "\n", "1 byte"},
      {{"mode=cx8"}, {"mode=cx8"}, {}, "\n", "1 byte"},
      {{"mode=cx7"}, {"mode=cx7"}, {}, "abcdefg", "7 bytes"},
      {{"mode=cx7", "recformat=text"}, {"mode=cx7", "recformat=text"}, {}, "abcdefg", "8 bytes"},
      {{"mode=vr8"}, {"mode=vr8"}, {}, "\n", "1 byte"},
      {{"mode=dc8"}, {"mode=dc8"}, {}, "\n", "1 byte"},
      {{"mode=adc", "recformat=var_2b"}, {"mode=adc", "recformat=var_2b"}, {}, "\n", "1 byte"},
      {{"mode=adc", "cryptkey=K1", "cryptmode=torq"}, {"mode=adc", "cryptkey=K1", "cryptmode=torq"}, {"cryptkey=K1", "cryptmode=torq"}, "\n", "1 byte"},
      {{"mode=ndc", "cryptkey=K1", "cryptmode=torq"}, {"mode=ndc", "cryptkey=K1", "cryptmode=torq"}, {"cryptkey=K1", "cryptmode=torq"}, "\n", "1 byte"},
      {{"mode=adc", "cryptkey=K1"}, {"mode=adc"}, {}, "\n", "1 byte"},
  };
  const std::string added = ReadFile(P("p.txt"));
  for (const Form& form : forms) {
    std::string what;
    for (const std::string& s : form.first) what += s + " ";
    const std::string whole = Whole(form.first);
    for (const std::string& end : {std::string(), std::string(1, '\0'), std::string(3, '\0'), std::string(512, '\0')}) {
      WriteFile(P("c.tq"), whole + end);
      const RunResult r = Compress("p.txt", "c.tq", [&] {
        std::vector<std::string> args = form.added;
        args.push_back("add");
        return args;
      }());
      EXPECT_EQ(r.status, 0) << what << end.size() << " zero bytes\n" << r.err;
      fs::remove_all(P("out"));
      std::vector<std::string> args{"decompress", "torqfile=" + S("c.tq"), "torqout=[#2=m2]", "outpath=" + S("out"),
                                    "show=error"};
      args.insert(args.end(), form.restore.begin(), form.restore.end());
      const RunResult restored = Run(args);
      EXPECT_EQ(restored.status, 0) << what << end.size() << " zero bytes\n" << restored.err;
      EXPECT_TRUE(ReadFile(P("out/m2")) == added) << what << end.size() << " zero bytes";
    }
    ExpectAddRefused(whole + form.tail, form.added, 50,
                     std::string("holds ") + form.behind + " behind its last whole member", what + "with a tail");
  }
}

// `add` behind a container cut at a block boundary ends with the code a restore of it ends with,
// the line naming the file; the container stays byte for byte.
TEST_F(ContainerEnds, AddBehindAContainerCutBetweenBlocksGivesTheRestoresCode) {
  struct Case {
    std::vector<std::string> first;   // how the container's first member is written
    std::vector<std::string> second;  // how a second one is added (none: the cut is in the first)
    std::vector<std::string> added;   // how the refused add is asked for
    std::vector<std::string> restore;
    int code;
  };
  const std::vector<Case> cases{
      {{"mode=adc"}, {}, {"mode=adc"}, {}, 11},
      {{"mode=ndc"}, {}, {"mode=ndc"}, {}, 11},
      {{"mode=cx8"}, {}, {"mode=cx8"}, {}, 13},
      {{"mode=dc8"}, {}, {"mode=dc8"}, {}, 13},
      {{"mode=adc", "cryptkey=K1"}, {}, {"mode=adc"}, {"cryptkey=K1"}, 13},
      {{"mode=cx8"}, {"mode=adc"}, {"mode=adc"}, {}, 11},
      {{"mode=adc"}, {"mode=adc"}, {"mode=adc"}, {}, 11},
      {{"mode=adc"}, {"mode=cx8"}, {"mode=cx8"}, {}, 13},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& s : c.first) what += s + " ";
    for (const std::string& s : c.second) what += "+ " + s + " ";
    SCOPED_TRACE(what);
    std::string whole = Whole(c.first);
    std::size_t cutAt = 6144;
    if (!c.second.empty()) {
      std::vector<std::string> args = c.second;
      args.push_back("add");
      ASSERT_EQ(Compress("p.txt", "c.tq", args).status, 0);
      cutAt = whole.size() + 1024;
      whole = ReadFile(P("c.tq"));
      ASSERT_GT(whole.size(), cutAt + 512);
    }
    const std::string cut = whole.substr(0, cutAt);
    WriteFile(P("c.tq"), cut);
    std::vector<std::string> args{"decompress", "torqfile=" + S("c.tq"), "torqout=[]", "outpath=" + S("out"), "show=error"};
    args.insert(args.end(), c.restore.begin(), c.restore.end());
    const RunResult restored = Run(args);
    EXPECT_EQ(restored.status, c.code) << restored.err;
    ExpectAddRefused(cut, c.added, restored.status, std::string("ends inside member ") + (c.second.empty() ? "1" : "2"), what);
  }
}

// A restore that meets a cut container names it and says that it ends inside a block; the code
// stays the record layer's.
TEST_F(ContainerEnds, RestoreOfACutContainerNamesIt) {
  for (const char* method : {"adc", "cx8", "cx7", "dc8"}) {
    const std::string whole = Whole({std::string("mode=") + method});
    WriteFile(P("cut.tq"), whole.substr(0, 2500));
    const RunResult r = Run({"decompress", "torqfile=" + S("cut.tq"), "torqout=" + S("o.bin"), "show=error"});
    EXPECT_EQ(r.status, 50) << method << "\n" << r.err;
    EXPECT_NE(r.err.find("*ERROR* " + S("cut.tq") + ": ends inside a block of member 1 (a.txt): the file is cut or damaged"),
              std::string::npos)
        << method << "\n" << r.err;
    EXPECT_FALSE(fs::exists(P("o.bin"))) << method;
  }
}

// Damage a check finds names the container and the member alike.
TEST_F(ContainerEnds, RestoreOfADamagedMemberNamesContainerAndMember) {
  const std::string first = Whole({"mode=adc"});
  ASSERT_EQ(Compress("p.txt", "c.tq", {"mode=adc", "add"}).status, 0);
  const std::string both = ReadFile(P("c.tq"));
  ASSERT_GT(both.size(), first.size() + 1024);
  // A byte in the second block of the second member.
  WriteFile(P("d.tq"), OneByteChanged(both, first.size() + 512 + 100));
  const RunResult r = Run({"decompress", "torqfile=" + S("d.tq"), "torqout=[]", "outpath=" + S("out"), "show=error"});
  EXPECT_EQ(r.status, 14) << r.err;
  EXPECT_NE(r.err.find("*ERROR* " + S("d.tq") + ": member 2 (p.txt) is damaged: a block fails its check"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace torq4test

// The edges of what lets a file go: what gave the proof is looked at again at the very moment a
// file would go, bytes a restore does not give back keep a container, the line that keeps a file
// names the option the run was given, and files are read to their end whatever their size says.
#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

class Torq4ProofEdges : public Torq4 {};

TEST_F(Torq4ProofEdges, AFileGoesOnlyWhileItsProofHoldsAtTheMomentItGoes) {
  // A BER file of two elements.
  const std::string ber("\x30\x03\x02\x01\x05\x30\x02\x05\x00", 9);
  struct Case {
    const char* label;
    std::function<void()> setup;
    std::vector<std::string> args;
    std::vector<std::string> env;  // with a preload (swap_at_delete) when not empty
    int status;
    std::vector<std::string> lines;  // each must stand in the error output
    std::vector<std::string> kept;   // files that must still be there
    std::vector<std::string> gone;   // files that must not
  };
  const auto compress = [this](const std::string& input, const std::string& container,
                               std::vector<std::string> extra = {}) {
    ASSERT_EQ(Compress(input, container, std::move(extra)).status, 0);
  };
  const std::vector<Case> cases{
      // Another program puts another container in place just as the first input goes: neither
      // input goes, each named with the container.
      {"container replaced at the first delete",
       [&] {
         WriteFile(P("a.txt"), "a1\n");
         WriteFile(P("b.txt"), "b1\n");
         WriteFile(P("other.txt"), "another container\n");
         compress("other.txt", "other.tq");
       },
       {"compress", "torqin=(a.txt,b.txt)", "torqfile=c.tq", "indelete"},
       {"TORQ_SWAP_AT=" + S("a.txt"), "TORQ_SWAP_NAME=" + S("c.tq"), "TORQ_SWAP_FROM=" + S("other.tq")},
       103,
       {S("a.txt") + ": its container " + S("c.tq") + " was replaced or removed",
        S("b.txt") + ": its container " + S("c.tq") + " was replaced or removed"},
       {"a.txt", "b.txt"},
       {}},
      // The same for a restore's output, replaced just as its container goes.
      {"output replaced at the delete",
       [&] {
         WriteFile(P("a.txt"), "a1\n");
         compress("a.txt", "c.tq");
         WriteFile(P("other.txt"), "another file\n");
       },
       {"decompress", "torqfile=c.tq", "torqout=o.txt", "delete"},
       {"TORQ_SWAP_AT=" + S("c.tq"), "TORQ_SWAP_NAME=" + S("o.txt"), "TORQ_SWAP_FROM=" + S("other.txt")},
       103,
       {S("c.tq") + ": its output " + S("o.txt") + " was replaced or removed"},
       {"c.tq"},
       {}},
      // Data behind the last member: the restore gives it no output, so the container stays.
      {"bytes behind the last member",
       [&] {
         WriteFile(P("a.txt"), "a1\na2\n");
         compress("a.txt", "c.tq");
         WriteFile(P("c.tq"), ReadFile(P("c.tq")) + std::string(100, '\0') + "IMPORTANT-DATA");
       },
       {"decompress", "torqfile=c.tq", "torqout=[]", "outpath=o", "delete"},
       {},
       103,
       {S("c.tq") + ": it holds bytes other than zero behind its last member, from offset 612 on"},
       {"c.tq"},
       {}},
      // Zero bytes there are filling a writer may leave.
      {"zeros behind the last member",
       [&] {
         WriteFile(P("a.txt"), "a1\na2\n");
         compress("a.txt", "c.tq");
         WriteFile(P("c.tq"), ReadFile(P("c.tq")) + std::string(100, '\0'));
       },
       {"decompress", "torqfile=c.tq", "torqout=[]", "outpath=o", "delete"},
       {},
       0,
       {},
       {"o/a.txt"},
       {"c.tq"}},
      // One byte changed at the member's start mark (outside the block's checksum): the restore
      // warns of a member without its header and writes its data under a made-up name.
      {"a member met without its header",
       [&] {
         WriteFile(P("a.txt"), "a1\na2\n");
         compress("a.txt", "c.tq");
         std::string container = ReadFile(P("c.tq"));
         container[4] = static_cast<char>(container[4] ^ 1);
         WriteFile(P("c.tq"), container);
       },
       {"decompress", "torqfile=c.tq", "torqout=[]", "outpath=o", "delete"},
       {},
       103,
       {"106", S("c.tq") + ": its restore met a member without its header (warning 106)"},
       {"c.tq"},
       {}},
      // An ASN.1 member is stored as variable records: the line names the format as given.
      {"the option as given",
       [&] {
         WriteFile(P("a.ber"), ber);
         compress("a.ber", "c.tq", {"informat=asn1"});
       },
       {"decompress", "torqfile=c.tq", "torqout=[]", "outformat=asn1", "outpath=o", "delete"},
       {},
       103,
       {"member 1 (a.ber) was written with outformat=asn1, not as it is stored"},
       {"c.tq", "o/a.ber"},
       {}},
      // A plain output name writes text lines unless outformat= says otherwise: named as such.
      {"a format no option gave",
       [&] {
         WriteFile(P("cards.dat"), std::string(80, 'A') + std::string(80, 'B'));
         compress("cards.dat", "c.tq", {"informat=fix", "inrecsize=80"});
       },
       {"decompress", "torqfile=c.tq", "torqout=o.txt", "delete"},
       {},
       103,
       {"member 1 (cards.dat) was written as text, the format of a plain output name when outformat= names none, "
        "not as it is stored"},
       {"c.tq"},
       {}},
      // A delimiter given on the way in is not kept by the member.
      {"a delimiter the member does not keep",
       [&] { WriteFile(P("crlf.txt"), "a1\r\na2\r\n"); },
       {"compress", "torqin=crlf.txt", "torqfile=c.tq", "indelim=0d0a", "indelete"},
       {},
       103,
       {S("crlf.txt") + ": it does not come back byte for byte from its container: the member keeps its lines, "
                        "not their delimiter (indelim=0d0a), and a restore by stored names ends them with LF"},
       {"crlf.txt", "c.tq"},
       {}},
      // A move aside that fails while the name still leads to the file is a failed delete.
      {"a delete that fails",
       [&] { WriteFile(P("a.txt"), "a1\n"); },
       {"compress", "torqin=a.txt", "torqfile=c.tq", "indelete"},
       {"TORQ_RENAME_FAILS=" + S("a.txt")},
       103,
       {S("a.txt") + ": No such file or directory"},
       {"a.txt", "c.tq"},
       {}},
      // A file whose size says 0 is read to its end, and kept: its size cannot show it unchanged.
      {"a size that says less than the file holds",
       [] {},
       {"compress", "torqin=/proc/version", "torqfile=p.tq", "indelete"},
       {},
       103,
       {"/proc/version: its size (0 bytes) says less than was read from it"},
       {"p.tq"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.setup();
    std::vector<std::string> args = c.args;
    args.push_back("show=error");
    const RunResult r = Run(args, "", c.env.empty() ? c.env : Preload("torq_swap_at_delete.so", c.env));
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    for (const std::string& name : c.kept) EXPECT_TRUE(fs::exists(P(name))) << name;
    for (const std::string& name : c.gone) EXPECT_FALSE(fs::exists(P(name))) << name;
  }
  // The file whose size said 0 was stored whole: it restores to what it holds.
  ASSERT_EQ(Run({"decompress", "torqfile=p.tq", "torqout=v.txt", "show=error"}).status, 0);
  EXPECT_EQ(ReadFile(P("v.txt")), ReadFile("/proc/version"));
  EXPECT_FALSE(ReadFile(P("v.txt")).empty());
}

}  // namespace
}  // namespace torq4test

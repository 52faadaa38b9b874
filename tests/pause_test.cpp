// The busy pause as the release build ships it: read from the program's own
// machine code, the pass its timer runs makes 2,000 pauses (5 galaxies of
// 400 points) of exactly 30,000 steps each, and the optimiser kept the
// pause's loop whole. A pause shortened, hoisted out of the point loop or
// folded away would let the galaxies appear at once instead of building up
// point by point. No clock is looked at: the speed of a step is measured in
// bench/.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Instruction {
  std::uint64_t address;
  std::string mnemonic, operands;
};

// objdump's listing of the program, by function.
std::map<std::string, std::vector<Instruction>> Disassemble(const std::string& program) {
  const std::string command = "objdump -d -C --no-show-raw-insn '" + program + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run objdump");
  std::map<std::string, std::vector<Instruction>> functions;
  std::vector<Instruction>* current = nullptr;
  static const std::regex header(R"(^[0-9a-f]+ <(.*)>:$)");
  static const std::regex line(R"(^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$)");
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) {
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::smatch m;
    if (std::regex_match(text, m, header)) {
      current = &functions[m[1]];
    } else if (current && std::regex_match(text, m, line)) {
      current->push_back({std::stoull(m[1], nullptr, 16), m[2], m[3]});
    }
  }
  return functions;
}

// The address a direct jump or call goes to.
std::optional<std::uint64_t> Target(const Instruction& i) {
  static const std::regex direct(R"(^([0-9a-f]+) <.*>$)");
  std::smatch m;
  if ((i.mnemonic[0] != 'j' && i.mnemonic != "call") || !std::regex_match(i.operands, m, direct))
    return std::nullopt;
  return std::stoull(m[1], nullptr, 16);
}

// A loop, from the first instruction of its body to its backward jump.
struct Loop {
  std::size_t head, jump;  // indexes into the function
};

std::vector<Loop> Loops(const std::vector<Instruction>& f) {
  std::vector<Loop> loops;
  for (std::size_t j = 0; j < f.size(); ++j) {
    const auto to = Target(f[j]);
    if (!to || *to > f[j].address || f[j].mnemonic == "call") continue;
    for (std::size_t h = 0; h <= j; ++h)
      if (f[h].address == *to) loops.push_back({h, j});
  }
  return loops;
}

// The constant a register or stack slot was last given before the loop.
std::optional<std::int64_t> SetBefore(const std::vector<Instruction>& f, std::size_t head,
                                      const std::string& place) {
  static const std::regex set(R"(^\$0x([0-9a-f]+),(.*)$)");
  for (std::size_t i = head; i-- > 0;) {
    std::smatch m;
    if (f[i].operands.size() >= place.size() &&
        f[i].operands.compare(f[i].operands.size() - place.size(), place.size(), place) == 0) {
      if ((f[i].mnemonic == "mov" || f[i].mnemonic == "movl") &&
          std::regex_match(f[i].operands, m, set) && m[2] == place)
        return std::stoll(m[1], nullptr, 16);
      return std::nullopt;  // set otherwise
    }
  }
  return std::nullopt;
}

// How many times a loop that counts a register or slot down to zero runs
// ("sub $0x1,X" and "jne" back), if it is one.
std::optional<std::int64_t> CountdownTrips(const std::vector<Instruction>& f, const Loop& loop) {
  if (f[loop.jump].mnemonic != "jne" || loop.jump == 0) return std::nullopt;
  const Instruction& step = f[loop.jump - 1];
  if ((step.mnemonic != "sub" && step.mnemonic != "subl") || step.operands.rfind("$0x1,", 0) != 0)
    return std::nullopt;
  return SetBefore(f, loop.head, step.operands.substr(5));
}

// The steps of a busy loop: nothing but a register counted up by one from
// its start until it passes a bound, no memory touched and nothing called.
std::optional<std::int64_t> BusySteps(const std::vector<Instruction>& f, const Loop& loop) {
  if (loop.jump - loop.head != 2) return std::nullopt;
  const Instruction &add = f[loop.head], &cmp = f[loop.head + 1], &jump = f[loop.jump];
  static const std::regex by_one(R"(^\$0x1,(%\w+)$)"), against(R"(^\$0x([0-9a-f]+),(%\w+)$)");
  std::smatch a, c;
  if (add.mnemonic != "add" || !std::regex_match(add.operands, a, by_one) ||
      cmp.mnemonic != "cmp" || !std::regex_match(cmp.operands, c, against) || a[1] != c[2])
    return std::nullopt;
  const auto start = SetBefore(f, loop.head, a[1]);
  if (!start) return std::nullopt;
  const std::int64_t bound = std::stoll(c[1], nullptr, 16);
  // The counter is compared after each step: on while at most the bound
  // (jbe), or while below it or not yet at it (jb, jne).
  if (jump.mnemonic == "jbe") return bound - *start + 1;
  if (jump.mnemonic == "jb" || jump.mnemonic == "jne") return bound - *start;
  return std::nullopt;
}

TEST(ReleaseBinary, ThePassOfTheTimerPausesTwoThousandTimesThirtyThousandSteps) {
  const auto functions = Disassemble(LORVENTI_EXE);
  const auto timer = functions.find("window::Form1::Timer()");
  ASSERT_NE(timer, functions.end()) << "no Form1::Timer in " << LORVENTI_EXE;
  // The pass the timer runs: the one drawing function it calls or jumps to.
  std::optional<std::uint64_t> pass_at;
  for (const Instruction& i : timer->second)
    if (i.operands.find("sky::DrawSky<") != std::string::npos) pass_at = Target(i);
  ASSERT_TRUE(pass_at) << "the timer runs no pass";
  const std::vector<Instruction>* pass = nullptr;
  std::string name;
  for (const auto& [n, f] : functions)
    if (!f.empty() && f.front().address == *pass_at) pass = &f, name = n;
  ASSERT_NE(pass, nullptr);

  const std::vector<Loop> loops = Loops(*pass);
  std::vector<std::pair<Loop, std::int64_t>> pauses;
  for (const Loop& loop : loops)
    if (const auto steps = BusySteps(*pass, loop)) pauses.emplace_back(loop, *steps);
  ASSERT_EQ(pauses.size(), 1u) << "busy loops in " << name;
  const auto& [pause, steps] = pauses.front();
  EXPECT_EQ(steps, 30'000) << "steps of the pause in " << name;

  // The loops round it, and how often each runs: the pause runs once a
  // time round the innermost.
  std::int64_t pauses_a_pass = 1;
  int around = 0;
  for (const Loop& loop : loops) {
    if (loop.head > pause.head || loop.jump < pause.jump || loop.head == pause.head) continue;
    if (const auto trips = CountdownTrips(*pass, loop)) {
      pauses_a_pass *= *trips;
      ++around;
    }
  }
  EXPECT_EQ(around, 2) << "the galaxies' loop and the points' loop round the pause";
  EXPECT_EQ(pauses_a_pass, 2000);
}

}  // namespace

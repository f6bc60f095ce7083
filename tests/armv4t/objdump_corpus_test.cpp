// The decoders against arm-none-eabi-objdump: a corpus assembled at build time is
// disassembled by objdump, and every word's record must name the same operation,
// condition, registers, immediates and targets as objdump's text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "armv4t/arm_decoder.h"
#include "armv4t/format.h"
#include "armv4t/thumb_decoder.h"
#include "armv4t/instr_print.h"

namespace armv4t {
namespace {

// Turns objdump's text into records, decodes the same machine words with the ARM or Thumb decoder,
// and compares the two field by field. The parser fills one record per disassembly row, and
// CorpusCheck decodes its units, splits the mnemonic, builds the register, immediate and shift
// lists that the decoded instruction should print, and compares them with those scraped from the
// operand text. Rows the parser doesn't recognise are dropped silently, so each test also compares
// a count with the size of its input. The corpus tests read prepared files, while the sweep writes
// its own input and runs objdump on it.
struct Line {
  u32 addr = 0;
  std::vector<u32> units;  // one word (ARM) or one or two halfwords (Thumb)
  std::string mnem;
  std::string ops;
  std::string comment;
};

// A string of only blanks or tabs, or an empty one, gives an empty string; the early exit is
// needed because there is no first character to cut from.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::vector<Line> parse_disassembly(std::istream& in) {
  std::vector<Line> out;
  // Address, colon, tab, one or two hex units, tab, text. The row "0:\t2001\tmovs\tr0, #1" gives
  // address 0, units {0x2001}, mnemonic "movs" and operands "r0, #1". Headers and labels don't
  // match and are skipped.
  static const std::regex row(R"(^\s*([0-9a-f]+):\t([0-9a-f]+(?: [0-9a-f]+)?)\s*\t(.*)$)");
  std::string s;
  while (std::getline(in, s)) {
    std::smatch m;
    if (!std::regex_match(s, m, row)) continue;
    Line l;
    l.addr = static_cast<u32>(std::stoul(m[1], nullptr, 16));
    std::istringstream hex(m[2].str());
    std::string u;
    while (hex >> u) l.units.push_back(static_cast<u32>(std::stoul(u, nullptr, 16)));
    std::string rest = m[3];
    // The text after '@' is cut off before the operands are stored; otherwise registers or numbers
    // in objdump's remark would be counted as operands.
    size_t at = rest.find('@');
    if (at != std::string::npos) {
      l.comment = trim(rest.substr(at + 1));
      rest = rest.substr(0, at);
    }
    size_t tab = rest.find('\t');
    l.mnem = trim(rest.substr(0, tab));
    // "<und>" marks encodings that objdump finds unpredictable; the form is still its own.
    if (size_t u = l.mnem.find("<und>"); u != std::string::npos) l.mnem.erase(u, 5);
    l.ops = tab == std::string::npos ? std::string() : trim(rest.substr(tab + 1));
    // Aliases that hide the encoded form: objdump gives the real instruction in the comment.
    if ((l.mnem == "push" || l.mnem == "pop" || l.mnem == "nop") && l.comment.size() > 2 &&
        l.comment.front() == '(' && l.comment.back() == ')') {
      // Strips the parentheses and splits at the first space. For "push {lr}" with the remark
      // "(str lr, [sp, #-4]!)" the record becomes mnemonic "str" with operands "lr, [sp, #-4]!",
      // which is what the decoder reports.
      std::string real = l.comment.substr(1, l.comment.size() - 2);
      size_t sp = real.find(' ');
      l.mnem = real.substr(0, sp);
      l.ops = sp == std::string::npos ? std::string() : trim(real.substr(sp + 1));
    }
    out.push_back(l);
  }
  return out;
}

// A file that can't be opened is recorded as a failure but doesn't stop the caller, which then
// gets an empty vector.
std::vector<Line> read_disassembly(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  return parse_disassembly(in);
}

// The named registers are listed in order from r10, so the index plus 10 is the number: "sl" is 10
// and "pc" is 15. Text that is neither a name nor starts with 'r' gives -1.
int reg_number(const std::string& t) {
  static const char* names[] = {"sl", "fp", "ip", "sp", "lr", "pc"};
  for (int k = 0; k < 6; ++k) {
    if (t == names[k]) return 10 + k;
  }
  if (t.size() >= 2 && t[0] == 'r') return std::atoi(t.c_str() + 1);
  return -1;
}

// This regex grammar has no lookbehind, so the leading group consumes the character before the
// name and the number is read from group 1. The trailing test is a lookahead that consumes
// nothing, which leaves the comma in "r0,r1" available to start the second match.
const std::regex kRegToken(R"((?:^|[^A-Za-z0-9_])(r1[0-5]|r[0-9]|sl|fp|ip|sp|lr|pc)(?![A-Za-z0-9_]))");

std::vector<int> regs_in(const std::string& s) {
  std::vector<int> r;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), kRegToken); it != std::sregex_iterator(); ++it) {
    r.push_back(reg_number((*it)[1]));
  }
  return r;
}

// The sign is kept apart from the magnitude because "#-0" is a real form: it has value 0 but a
// downward offset, and a plain integer would lose that.
struct Imm {
  bool negative;
  u32 value;
};

// Only numbers after '#' are collected, so branch targets and register numbers are left out. Base
// 0 lets the conversion take both "0xff" and "255".
std::vector<Imm> imms_in(const std::string& s) {
  static const std::regex imm(R"(#(-?)(0x[0-9a-f]+|[0-9]+))");
  std::vector<Imm> r;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), imm); it != std::sregex_iterator(); ++it) {
    bool neg = (*it)[1].length() > 0;
    u32 v = static_cast<u32>(std::stoull((*it)[2], nullptr, 0));
    r.push_back({neg, v});
  }
  return r;
}

std::string shift_name_in(const std::string& s) {
  static const std::regex sh(R"(\b(lsl|lsr|asr|ror|rrx)\b)");
  std::smatch m;
  return std::regex_search(s, m, sh) ? m[1].str() : std::string();
}

// Needs both braces in the text. "{r0, r4-r6, lr}" sets bits 0, 4, 5, 6 and 14, giving 0x4071; an
// empty list gives 0.
u16 list_in(const std::string& s) {
  size_t b = s.find('{'), e = s.find('}');
  u16 mask = 0;
  std::istringstream items(s.substr(b + 1, e - b - 1));
  std::string item;
  while (std::getline(items, item, ',')) {
    item = trim(item);
    if (item.empty()) continue;
    size_t dash = item.find('-');
    int lo = reg_number(item.substr(0, dash));
    int hi = dash == std::string::npos ? lo : reg_number(item.substr(dash + 1));
    for (int r = lo; r <= hi; ++r) mask = static_cast<u16>(mask | (1u << r));
  }
  return mask;
}

// Drops only neighbouring repeats: {0, 0, 1} becomes {0, 1}, while {0, 1, 0} is unchanged.
std::vector<int> collapse(std::vector<int> v) {
  std::vector<int> out;
  for (int r : v) {
    if (out.empty() || out.back() != r) out.push_back(r);
  }
  return out;
}

// The default condition 14 is "always", used when the mnemonic has no condition suffix. When ok
// stays false the text matched no known operation and the other fields mean nothing.
struct Mnemonic {
  std::string base;
  std::string mode;  // ldm/stm addressing mode
  bool s = false;
  int cond = 14;
  bool ok = false;
};

Mnemonic split_mnemonic(std::string m) {
  static const char* conds[] = {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", "al"};
  // The order matters, because the first base whose remainder parses wins. Longer names stand
  // before their own prefixes, such as "ldrsb" before "ldr" and "bl" before "b".
  static const char* bases[] = {"umull", "umlal", "smull", "smlal", "ldrsb", "ldrsh", "ldrbt", "strbt", "ldrt",
                                "strt",  "ldrb",  "strb",  "ldrh",  "strh",  "ldm",   "stm",   "push",  "pop",
                                "swpb",  "swp",   "mul",   "mla",   "mrs",   "msr",   "and",   "eor",   "sub",
                                "rsb",   "add",   "adc",   "sbc",   "rsc",   "tst",   "teq",   "cmp",   "cmn",
                                "orr",   "mov",   "bic",   "mvn",   "lsl",   "lsr",   "asr",   "ror",   "rrx",
                                "neg",   "svc",   "ldr",   "str",   "bx",    "bl",    "b"};
  static const char* modes[] = {"ia", "ib", "da", "db"};
  static const std::vector<std::string> with_s = {"mul", "mla", "umull", "umlal", "smull", "smlal", "and", "eor",
                                                  "sub", "rsb", "add", "adc", "sbc", "rsc", "orr", "mov", "bic",
                                                  "mvn", "lsl", "lsr", "asr", "ror", "rrx", "neg"};
  // The width suffix says nothing about the operation, so "b.n" is treated as "b"; left in place
  // it would make the condition lookup fail.
  if (m.size() > 2 && (m.ends_with(".n") || m.ends_with(".w"))) m.resize(m.size() - 2);
  for (const char* b : bases) {
    std::string base = b;
    if (m.rfind(base, 0) != 0) continue;
    std::string rest = m.substr(base.size());
    Mnemonic r;
    r.base = base;
    if (base == "ldm" || base == "stm") {
      for (const char* md : modes) {
        if (rest.rfind(md, 0) == 0) {
          r.mode = md;
          rest = rest.substr(2);
          break;
        }
      }
    }
    // The flag suffix is taken before the condition, which is unambiguous since no condition name
    // begins with 's'. For other bases the 's' stays in the remainder, as the "bls" case below
    // requires.
    bool s_allowed = std::find(with_s.begin(), with_s.end(), base) != with_s.end();
    if (s_allowed && !rest.empty() && rest[0] == 's') {
      r.s = true;
      rest = rest.substr(1);
    }
    if (!rest.empty()) {
      int c = -1;
      for (int k = 0; k < 15; ++k) {
        if (rest == conds[k]) c = k;
      }
      // An unreadable remainder rejects this base, not the whole mnemonic. "bls" first matches
      // "bl" with "s" left over, which is no condition, so the search goes on to "b" with "ls",
      // condition 9.
      if (c < 0) continue;
      r.cond = c;
    }
    r.ok = true;
    return r;
  }
  return {};
}

// Several spellings share one operation: shift mnemonics are moves with a shifted operand, "neg"
// is a reverse subtract from zero, and push and pop are block transfers. A name not in the table
// gives UND, which compare() takes to mean an undefined instruction.
IrOp op_of(const std::string& base) {
  static const std::pair<const char*, IrOp> table[] = {
      {"and", IrOp::AND},     {"eor", IrOp::EOR},     {"sub", IrOp::SUB},     {"rsb", IrOp::RSB},
      {"add", IrOp::ADD},     {"adc", IrOp::ADC},     {"sbc", IrOp::SBC},     {"rsc", IrOp::RSC},
      {"tst", IrOp::TST},     {"teq", IrOp::TEQ},     {"cmp", IrOp::CMP},     {"cmn", IrOp::CMN},
      {"orr", IrOp::ORR},     {"mov", IrOp::MOV},     {"bic", IrOp::BIC},     {"mvn", IrOp::MVN},
      {"lsl", IrOp::MOV},     {"lsr", IrOp::MOV},     {"asr", IrOp::MOV},     {"ror", IrOp::MOV},
      {"rrx", IrOp::MOV},     {"neg", IrOp::RSB},     {"b", IrOp::B},         {"bl", IrOp::BL},
      {"bx", IrOp::BX},       {"ldr", IrOp::LDR},     {"ldrt", IrOp::LDR},    {"str", IrOp::STR},
      {"strt", IrOp::STR},    {"ldrb", IrOp::LDRB},   {"ldrbt", IrOp::LDRB},  {"strb", IrOp::STRB},
      {"strbt", IrOp::STRB},  {"ldrh", IrOp::LDRH},   {"strh", IrOp::STRH},   {"ldrsb", IrOp::LDRSB},
      {"ldrsh", IrOp::LDRSH}, {"ldm", IrOp::LDM},     {"pop", IrOp::LDM},     {"stm", IrOp::STM},
      {"push", IrOp::STM},    {"swp", IrOp::SWP},     {"swpb", IrOp::SWPB},   {"mul", IrOp::MUL},
      {"mla", IrOp::MLA},     {"umull", IrOp::UMULL}, {"umlal", IrOp::UMLAL}, {"smull", IrOp::SMULL},
      {"smlal", IrOp::SMLAL}, {"svc", IrOp::SWI},     {"mrs", IrOp::MRS},     {"msr", IrOp::MSR}};
  for (const auto& [name, op] : table) {
    if (base == name) return op;
  }
  return IrOp::UND;
}

bool is_compare(IrOp op) { return op == IrOp::TST || op == IrOp::TEQ || op == IrOp::CMP || op == IrOp::CMN; }

// An immediate LSR or ASR by 32 is encoded with amount 0, so a stored 0 is printed as 32 for these
// two; LSL #5 stays 5.
u32 printed_shift_amount(ShiftType sh, u8 amount) {
  return amount == 0 && (sh == ShiftType::LSR || sh == ShiftType::ASR) ? 32u : amount;
}

// Second operand as objdump writes it: registers, immediates and the shift name.
void op2_view(const Op2& o, std::vector<int>& regs, std::vector<u32>& imms, std::string& shift) {
  // Indexed by the numeric value of ShiftType, so the names must stay in the enum's order.
  static const char* names[] = {"lsl", "lsr", "asr", "ror", "rrx"};
  if (!o.is_reg) {
    imms.push_back(o.imm);
    return;
  }
  regs.push_back(o.rm);
  // A plain register is encoded as LSL by 0 and printed without a shift, so the caller's shift
  // name is left as it was.
  if (o.shift == ShiftType::LSL && !o.shift_by_reg && o.shift_amount == 0) return;
  shift = names[static_cast<int>(o.shift)];
  if (o.shift_by_reg) {
    // When the shift is by register, shift_amount holds a register number, so it goes in the
    // register list instead of the immediates.
    regs.push_back(o.shift_amount);
  } else if (o.shift != ShiftType::RRX) {
    // RRX is left out because it rotates by exactly one bit and is written without an amount.
    imms.push_back(printed_shift_amount(o.shift, o.shift_amount));
  }
}

// Keeps the instruction set and a running count of decoded units across calls. A fatal assertion
// in one of its methods leaves only that method, so later lines are still checked unless the
// caller stops.
class CorpusCheck {
 public:
  explicit CorpusCheck(bool thumb) : thumb_(thumb) {}

  void check(const Line& l) {
    ::testing::Message where;
    where << (thumb_ ? "thumb " : "arm ") << std::hex << l.addr << ": " << l.mnem << " " << l.ops;
    SCOPED_TRACE(where);
    if (thumb_) {
      check_thumb(l);
    } else {
      ASSERT_EQ(l.units.size(), 1u);
      Instr i = ArmDecoder::decode(l.units[0], l.addr);
      // Counted before any comparison, so words that take the early return below still add to the
      // total that run_corpus() compares with the file size.
      ++covered_;
      if ((l.units[0] >> 28) == 0xF) {
        // Objdump has no ARMv4T meaning for the never condition; the decoder keeps the class.
        EXPECT_EQ(i.cond, Cond::NV);
        return;
      }
      compare(l, i);
    }
  }

  size_t covered() const { return covered_; }

 private:
  void check_thumb(const Line& l) {
    if (l.units.size() == 2) {
      Instr hi = ThumbDecoder::decode(static_cast<u16>(l.units[0]), l.addr);
      Instr lo = ThumbDecoder::decode(static_cast<u16>(l.units[1]), l.addr + 2);
      covered_ += 2;
      if (l.mnem == "bl") {
        EXPECT_EQ(hi.op, IrOp::BL_HI) << ::testing::PrintToString(hi);
        EXPECT_EQ(lo.op, IrOp::BL_LO) << ::testing::PrintToString(lo);
        // The first half carries a partial target and the second the rest, so only their sum can
        // be compared. For F000 F802 at 0x100 it must be 0x108: the address plus 4, plus two
        // halfwords. The conversion stops at the first non-hex character, so a symbol after the
        // address is ignored.
        EXPECT_EQ(hi.target + lo.aux_imm, std::stoul(l.ops, nullptr, 16));
      } else {
        // A 32-bit encoding of later cores: both halves are undefined here.
        EXPECT_TRUE(hi.undefined) << ::testing::PrintToString(hi);
        EXPECT_TRUE(lo.undefined) << ::testing::PrintToString(lo);
      }
      return;
    }
    Instr i = ThumbDecoder::decode(static_cast<u16>(l.units[0]), l.addr);
    ++covered_;
    if (l.mnem == "udf" && (l.units[0] >> 8) == 0xDE) {
      // Condition field 14 is decoded as an always-taken branch; objdump calls it udf.
      EXPECT_EQ(i.op, IrOp::B);
      EXPECT_EQ(i.cond, Cond::AL);
      return;
    }
    if (l.mnem != "bx" && (l.units[0] >> 8) == 0x47) {
      // Bit 7 and bits 2-0 of a Thumb BX are not examined on this core; later cores call
      // those forms blx, bxns or undefined.
      EXPECT_EQ(i.op, IrOp::BX);
      // The register is in bits 6 to 3. For 0x4788 the shift gives 0x8F1 and the mask leaves 1, so
      // r1 is expected.
      EXPECT_EQ(i.rm, (l.units[0] >> 3) & 0xF);
      return;
    }
    compare(l, i);
  }

  // Builds what objdump should have printed from the decoded fields, then compares it with the
  // text. The operation is asserted first because it decides which fields have a meaning in the
  // checks that follow.
  void compare(const Line& l, const Instr& i) {
    Mnemonic mn = split_mnemonic(l.mnem);
    IrOp want = mn.ok ? op_of(mn.base) : IrOp::UND;
    if (want == IrOp::UND) {
      EXPECT_TRUE(i.undefined) << ::testing::PrintToString(i);
      return;
    }
    ASSERT_EQ(i.op, want) << ::testing::PrintToString(i);
    EXPECT_EQ(static_cast<int>(i.cond), mn.cond);
    std::vector<int> regs, got_regs = regs_in(l.ops);
    std::vector<u32> imms;
    std::string shift;
    std::vector<Imm> got_imms = imms_in(l.ops);
    u32 op = static_cast<u32>(i.op);
    // Selects the data-processing group by the numeric values of IrOp, so this depends on the
    // enum's numbering. An operation moved out of the range would reach the switch below and could
    // end in its default, the load and store check.
    if (op >= 1 && op <= 16) {
      // Compares exist only to set flags, so the decoder must report s although their mnemonics
      // carry no 's'.
      EXPECT_EQ(i.s, is_compare(i.op) || mn.s);
      const std::string& b = mn.base;
      if (b == "lsl" || b == "lsr" || b == "asr" || b == "ror" || b == "rrx") {
        regs.push_back(i.rd);
        op2_view(i.op2, regs, imms, shift);
        // "lsl r0, r1, #3" decodes as a move of r1 shifted left by 3, so the registers are {0, 1}
        // and the immediate 3. An LSL by 0 leaves the name empty, which is accepted here.
        EXPECT_TRUE(shift == b || (b == "lsl" && shift.empty())) << "shift " << shift;
        // Gives the empty LSL case its name too, so that the comparison with the mnemonic further
        // down succeeds.
        shift = b;
      } else if (b == "neg") {
        // "neg r0, r1" is r0 = 0 - r1. The zero isn't printed, so it is checked here and the
        // immediate list stays empty.
        regs = {i.rd, i.rn};
        EXPECT_FALSE(i.op2.is_reg);
        EXPECT_EQ(i.op2.imm, 0u);
      } else {
        if (is_compare(i.op)) {
          // Compares have no destination and moves have no first operand, so each prints one
          // register before the second operand; the others print both.
          regs = {i.rn};
        } else if (i.op == IrOp::MOV || i.op == IrOp::MVN) {
          regs = {i.rd};
        } else {
          regs = {i.rd, i.rn};
        }
        op2_view(i.op2, regs, imms, shift);
      }
      std::string got_shift = shift_name_in(l.ops);
      // For shift mnemonics the name stands in the mnemonic and not in the operands, so the search
      // of the operand text finds nothing and the name is supplied here.
      if (mn.base == shift) got_shift = shift;
      EXPECT_EQ(got_shift, shift);
      expect_regs(regs, got_regs);
      expect_imms(imms, got_imms);
      return;
    }
    switch (i.op) {
      case IrOp::MUL: expect_regs({i.rd, i.rm, i.rs}, got_regs); EXPECT_EQ(i.s, mn.s); break;
      case IrOp::MLA: expect_regs({i.rd, i.rm, i.rs, i.rn}, got_regs); EXPECT_EQ(i.s, mn.s); break;
      case IrOp::UMULL: case IrOp::UMLAL: case IrOp::SMULL: case IrOp::SMLAL:
        // Long multiplies print the low result register first. The decoder keeps it in rn and the
        // high one in rd, hence the order.
        expect_regs({i.rn, i.rd, i.rm, i.rs}, got_regs);
        EXPECT_EQ(i.s, mn.s);
        break;
      case IrOp::SWP: case IrOp::SWPB: expect_regs({i.rd, i.rm, i.rn}, got_regs); break;
      case IrOp::B: case IrOp::BL:
        EXPECT_EQ(i.target, std::stoul(l.ops, nullptr, 16));
        break;
      case IrOp::BX: expect_regs({i.rm}, got_regs); break;
      case IrOp::SWI: EXPECT_EQ(i.aux_imm, std::stoul(l.ops, nullptr, 0)); break;
      case IrOp::MRS:
        expect_regs({i.rd}, got_regs);
        EXPECT_EQ(i.use_spsr, l.ops.find("SPSR") != std::string::npos);
        break;
      case IrOp::MSR: check_msr(l, i, got_regs, got_imms); break;
      case IrOp::LDM: case IrOp::STM: check_block(l, mn, i); break;
      // Whatever has no case of its own is compared as a single load or store.
      default: check_transfer(l, i, got_regs, got_imms); break;
    }
  }

  void check_msr(const Line& l, const Instr& i, const std::vector<int>& got_regs, const std::vector<Imm>& got_imms) {
    size_t us = l.ops.find('_'), comma = l.ops.find(',');
    ASSERT_NE(us, std::string::npos);
    EXPECT_EQ(i.use_spsr, l.ops.rfind("SPSR", 0) == 0);
    u8 mask = 0;
    for (char c : l.ops.substr(us + 1, comma - us - 1)) {
      // Each letter between '_' and the comma sets one bit: "CPSR_fc" gives 8 + 1 = 9. An unknown
      // letter sets 0x80, outside the four field bits, so that it shows up as a mismatch.
      mask = static_cast<u8>(mask | (c == 'c' ? 1 : c == 'x' ? 2 : c == 's' ? 4 : c == 'f' ? 8 : 0x80));
    }
    EXPECT_EQ(i.psr_mask, mask);
    if (i.op2.is_reg) {
      expect_regs({i.op2.rm}, got_regs);
    } else {
      expect_imms({i.op2.imm}, got_imms);
    }
  }

  void check_block(const Line& l, const Mnemonic& mn, const Instr& i) {
    const BlockOperand& b = i.block;
    bool pre, up, wb;
    int base;
    if (mn.base == "push" || mn.base == "pop") {
      // These names leave the base and mode unwritten: r13 with write-back, where push stores
      // below the old address (decrement before) and pop loads upward (increment after).
      base = 13;
      pre = mn.base == "push";
      up = !pre;
      wb = true;
    } else {
      // Only the text before the brace is searched, so a listed register can't be taken for the
      // base. "r0!, {r1, r2}" gives base 0 with write-back.
      std::string head = l.ops.substr(0, l.ops.find('{'));
      base = regs_in(head).at(0);
      wb = head.find('!') != std::string::npos;
      // The first letter of the mode is the direction and the second the timing: "db" means down
      // and before. A missing mode counts as "ia".
      std::string md = mn.mode.empty() ? "ia" : mn.mode;
      pre = md[1] == 'b';
      up = md[0] == 'i';
    }
    EXPECT_EQ(b.rn, base);
    EXPECT_EQ(b.pre, pre);
    EXPECT_EQ(b.up, up);
    // Thumb LDMIA with its base in the list has no write-back in objdump's syntax.
    if (!(i.thumb && b.load && (b.list & (1u << b.rn)))) {
      EXPECT_EQ(b.writeback, wb);
    }
    EXPECT_EQ(b.list, list_in(l.ops));
    EXPECT_EQ(b.user_bank, l.ops.find('^') != std::string::npos);
  }

  void check_transfer(const Line& l, const Instr& i, const std::vector<int>& got_regs,
                      const std::vector<Imm>& got_imms) {
    const MemOperand& m = i.mem;
    std::vector<int> regs = {i.rd, m.rn};
    if (m.reg_offset) regs.push_back(m.rm);
    expect_regs(regs, got_regs);
    std::string ops = l.ops;
    // A bracket closed before the offset, as in "[r1], #4", marks post-indexing; "[r1, #4]" and
    // "[r1, #4]!" don't contain this pair of characters.
    bool post = ops.find("],") != std::string::npos;
    EXPECT_EQ(m.pre, !post);
    if (post) {
      EXPECT_TRUE(m.writeback || i.thumb);
    } else {
      EXPECT_EQ(m.writeback, ops.back() == '!');
    }
    if (m.reg_offset) {
      // A minus directly before a register name means that the offset is subtracted, as in "[r1,
      // -r2]". Such an offset has no '#', so imms_in() can't see its sign.
      static const std::regex neg_reg(R"(-(r1[0-5]|r[0-9]|sl|fp|ip|sp|lr|pc)\b)");
      EXPECT_EQ(m.up, !std::regex_search(ops, neg_reg));
      std::vector<int> sregs;
      std::vector<u32> imms;
      std::string shift;
      // Packs the offset as a second operand so that op2_view() applies the same rules for shift
      // names and amounts. The registers it returns aren't used, as rm was already compared above.
      Op2 as_op2{.is_reg = true, .rm = m.rm, .shift = m.shift, .shift_amount = m.shift_amount};
      op2_view(as_op2, sregs, imms, shift);
      EXPECT_EQ(shift_name_in(ops), shift);
      expect_imms(imms, got_imms);
    } else if (got_imms.empty()) {
      // With no offset printed, the decoded one must be zero; its direction isn't compared, since
      // the text doesn't show it.
      EXPECT_EQ(m.imm, 0u);
    } else {
      ASSERT_EQ(got_imms.size(), 1u);
      // Reads the sign flag and not the value, so "#-0" still requires a downward offset.
      EXPECT_EQ(m.up, !got_imms[0].negative);
      EXPECT_EQ(m.imm, got_imms[0].value);
    }
  }

  // Thumb text may leave out a repeated register: "adds r0, #1" names r0 once while the decoder
  // fills rd and rn. Both lists are collapsed to make them comparable; ARM lists must match
  // exactly.
  void expect_regs(std::vector<int> want, std::vector<int> got) {
    if (thumb_) {
      want = collapse(want);
      got = collapse(got);
    }
    EXPECT_EQ(want, got);
  }

  void expect_imms(const std::vector<u32>& want, const std::vector<Imm>& got) {
    std::vector<u32> g;
    // A negative number is folded into 32-bit two's complement, the form of the decoded immediate:
    // "#-1" becomes 0xFFFFFFFF.
    for (const Imm& x : got) g.push_back(x.negative ? 0u - x.value : x.value);
    EXPECT_EQ(want, g);
  }

  bool thumb_;
  size_t covered_ = 0;
};

void run_corpus(const char* name, bool thumb) {
  std::string dir = std::string(HALVERN_GUEST_DIR) + "/armv4t_corpus/";
  std::vector<Line> lines = read_disassembly(dir + name + ".dis");
  // Opened at the end so that the read position is the file size in bytes; the contents are never
  // read, as the units come from the disassembly.
  std::ifstream bin(dir + name + ".bin", std::ios::binary | std::ios::ate);
  ASSERT_TRUE(bin);
  auto size = static_cast<size_t>(bin.tellg());
  CorpusCheck check(thumb);
  for (const Line& l : lines) check.check(l);
  // Every unit of the corpus was compared: nothing was skipped by the parser.
  EXPECT_EQ(check.covered() * (thumb ? 2 : 4), size);
  // Guards against an empty corpus, for which the equality above would hold as 0 == 0.
  EXPECT_GT(lines.size(), 100u);
}

// Every Thumb halfword below the 32-bit encoding space of later cores (0xE800 and up),
// disassembled by objdump at test time.
TEST(ObjdumpCorpus, EveryThumbHalfwordMatchesObjdump) {
  // Must be a writable array, because mkdtemp() replaces the trailing X characters in place with
  // the name it creates.
  char dir[] = "/tmp/armv4t_thumb_sweep_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string bin = std::string(dir) + "/all.bin";
  {
    // The inner scope closes the stream, which flushes the file before objdump opens it.
    std::ofstream out(bin, std::ios::binary);
    for (u32 h = 0; h < 0xE800; ++h) {
      // Little-endian, low byte first: 0x2001 is written as 01 20.
      const char b[2] = {static_cast<char>(h & 0xFF), static_cast<char>(h >> 8)};
      out.write(b, 2);
    }
  }
  // A raw binary has no header or symbols to tell the architecture or instruction set, so both are
  // given on the command line.
  const std::string cmd = std::string(ARM_OBJDUMP_PATH) + " -D -b binary -m armv4t -M force-thumb " + bin;
  std::string text;
  // If the command can't be started the text stays empty, and the line count check below fails.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
  }
  // Removed before the assertions that follow, since a failed one returns from the test at once.
  // The file goes first because rmdir() needs an empty directory.
  std::remove(bin.c_str());
  rmdir(dir);
  std::istringstream in(text);
  std::vector<Line> lines = parse_disassembly(in);
  // Requires one parsed row for each of the 59392 halfwords, so a row the parser dropped can't
  // pass unnoticed.
  ASSERT_EQ(lines.size(), 0xE800u);
  CorpusCheck check(true);
  for (const Line& l : lines) {
    ASSERT_EQ(l.units.size(), 1u) << std::hex << l.addr;
    check.check(l);
    // Stops at the first line with a mismatch, since a single decoding error could otherwise be
    // reported for thousands of halfwords.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(ObjdumpCorpus, ArmWordsMatchObjdump) { run_corpus("arm", false); }
TEST(ObjdumpCorpus, ThumbHalfwordsMatchObjdump) { run_corpus("thumb", true); }

}  // namespace
}  // namespace armv4t

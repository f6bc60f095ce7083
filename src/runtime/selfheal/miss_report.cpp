// The exit report of self-heal: status lines, the proposal for the offline translation and the
// coverage summary, all read from the miss log and the overlay counters.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include <unordered_map>

#include "gba/bios/gba_bios.h"
#include "gba/bus/gba_bus.h"
#include "runtime/core/clock.h"
#include "runtime/core/runtime_api.h"
#include "runtime/selfheal/overlay_api.h"
#include "runtime/selfheal/self_heal.h"
#include "runtime/selfheal/text_escape.h"

namespace halvern {

namespace {

// Largest distance in bytes between neighbouring rows of one run, inclusive: 0x08000100 and
// 0x08000180 stay together, 0x08000100 and 0x08000184 do not.
constexpr u32 kClusterGap = 128;
// Serves two checks: the rows a run needs to be considered at all, and the distinct targets a
// stretch of table words must hold to confirm it.
constexpr u64 kClusterMinRun = 3;

const char* mode_name(bool thumb) { return thumb ? "thumb" : "arm"; }

// Rows come out in ascending address order because the map is walked in key order. Clusters refer
// to them by index, so the rows must not be reordered or changed while their runs are in use.
std::vector<SelfHealMiss> miss_rows() {
  std::vector<SelfHealMiss> rows;
  rows.reserve(g_misses.size());
  for (const auto& [address, rec] : g_misses) rows.push_back({address, rec.thumb, rec.count});
  return rows;
}

struct Counters {
  u64 healed = 0, native_calls = 0, inflight = 0, failed = 0;
};

Counters read_counters() {
  Counters c;
  overlay_counters(&c.healed, &c.native_calls, &c.inflight, &c.failed);
  return c;
}

size_t candidate_count(const std::vector<SelfHealMissCluster>& runs) {
  size_t n = 0;
  for (const SelfHealMissCluster& r : runs) n += r.jump_table_candidate ? 1 : 0;
  return n;
}

unsigned long long ull(u64 v) { return static_cast<unsigned long long>(v); }

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format and the variable arguments start at 3.
void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
  // One call adds at most 511 characters. Text of unbounded length, such as the identity strings,
  // is therefore joined to the output directly and not passed through here.
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the whole text would have had, not what was stored. With n = 600
  // only the 511 characters in the buffer are appended, without the terminator; a negative n, an
  // encoding error, appends nothing.
  if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

// Identity texts in the proposal's comment lines.
std::string comment_text(const std::string& s) { return s.empty() ? "(unknown)" : toml_escape(s); }

const char* const kProposalHeader[] = {
    "# recomp_master_misses.toml.frag \xE2\x80\x94 AUTO-GENERATED proposal.",
    "# These guest PCs were reached by runtime_dispatch with no generated",
    "# function and were bridged through the interpreter this session.",
    "# A HUMAN reviews these and merges the genuine ones into the binary's",
    "# config; this file is NEVER auto-merged (PRINCIPLES.md \"Never",
    "# auto-write game.toml\").",
    "#",
    "# Proposal shapes:",
    "#   [[extra_func]]  \xE2\x80\x94 a standalone missed function entry.",
    "#   [[jump_table]]  \xE2\x80\x94 flagged in a comment when a tight run of",
    "#       consecutive same-mode misses looks like a computed-jump",
    "#       switch's case targets. Sizing the table covers the whole",
    "#       switch in ONE entry; prefer it over the per-case [[extra_func]].",
    "# BIOS PCs (< 0x4000) belong in bios/gba_bios.toml; cart PCs in the",
    "# game's game.toml.",
};

// Every row gets its own [[extra_func]] entry, also inside a jump-table candidate. The table
// itself is only suggested in comment lines, because its base and count are not known here.
std::string proposal_text(const std::vector<SelfHealMiss>& rows, const std::vector<SelfHealMissCluster>& runs) {
  std::string out;
  for (const char* line : kProposalHeader) {
    out += line;
    out += '\n';
  }
  out += "#\n# game:  " + comment_text(g_prog_title) + "\n# code:  " + comment_text(g_prog_code) +
         "\n# sha1:  " + comment_text(g_prog_sha1) + "\n\n";
  for (const SelfHealMissCluster& run : runs) {
    const size_t len = static_cast<size_t>(run.end - run.first);
    if (run.jump_table_candidate) {
      const SelfHealMiss& a = rows[run.first];
      // The end index is one past the last row. A run holds at least one row, so end - 1 is valid.
      const SelfHealMiss& b = rows[run.end - 1];
      appendf(out,
              "# \xE2\x94\x80\xE2\x94\x80 JUMP-TABLE CANDIDATE: %zu consecutive %s misses in [0x%08X, 0x%08X] "
              "\xE2\x94\x80\xE2\x94\x80\n",
              len, mode_name(a.thumb), a.address, b.address);
      out += "# Likely the case targets of a computed-jump switch the finder\n";
      appendf(out, "# could not size. PREFER one sized [[jump_table]] over the %zu\n", len);
      out += "# [[extra_func]] below: find the abs32 table base (the\n";
      out += "# `ldr rT,[pc,#..]; add rT,index<<2; ldr/mov pc` dispatcher) and\n";
      out += "# add `[[jump_table]] addr=<base> stride=4 count=<CMP bound> format=\"abs32\" entries_mode=\"auto\"`.\n";
    }
    for (u64 i = run.first; i < run.end; ++i) {
      const SelfHealMiss& m = rows[i];
      appendf(out, "[[extra_func]]\naddr = 0x%08X\nmode = \"%s\"\nnote = \"proposed from self-heal miss-log; bridged x%llu%s\"\n\n",
              m.address, mode_name(m.thumb), ull(m.bridged),
              run.jump_table_candidate ? "; part of a JUMP-TABLE CANDIDATE (prefer a sized [[jump_table]])" : "");
    }
  }
  return out;
}

// A run of nearby misses is only a jump-table candidate when its table was seen: kMinRun or
// more consecutive aligned words of the cartridge or BIOS image that hold the addresses of
// different rows of the run (the abs32 table a computed jump reads). Nearby function entries
// or exception vectors are no switch.
void confirm_tables(const std::vector<SelfHealMiss>& rows, std::vector<SelfHealMissCluster>& runs) {
  // Only rows of runs that were flagged by distance enter this map. Their flags are lowered first
  // and raised again only by the scan, so a run stays unflagged when there is no bus or no table
  // is found.
  std::unordered_map<u32, size_t> run_of;  // row address -> its candidate run
  for (size_t r = 0; r < runs.size(); ++r) {
    if (!runs[r].jump_table_candidate) continue;
    runs[r].jump_table_candidate = false;
    for (u64 i = runs[r].first; i < runs[r].end; ++i) run_of[rows[i].address & ~1u] = r;
  }
  if (run_of.empty()) return;
  const gba::GbaBus* bus = active_bus();
  if (!bus) return;
  std::vector<u8> bios;
  if (bus->bios && bus->bios->loaded) {
    // The BIOS is copied into a flat buffer so that the same scan can read both images.
    bios.resize(gba::GbaBios::kSize);
    for (u32 i = 0; i < gba::GbaBios::kSize; ++i) bios[i] = bus->bios->read8(i);
  }
  // Walks an image one aligned word at a time and raises the flag of a run once enough different
  // row addresses of that run stand next to each other.
  const auto scan = [&](const u8* image, u64 size) {
    size_t run = 0;
    std::vector<u32> stretch;  // distinct targets of the current stretch of table words
    // Stops before a trailing part of a word, so an image whose size is no multiple of 4 is not
    // read past its end.
    for (u64 at = 0; at + 4 <= size; at += 4) {
      // Words are little-endian, and bit 0 is cleared because a table may hold Thumb addresses
      // with it set: the bytes 01 01 00 08 give 0x08000101, which is looked up as 0x08000100.
      const u32 word = (static_cast<u32>(image[at]) | static_cast<u32>(image[at + 1]) << 8 |
                        static_cast<u32>(image[at + 2]) << 16 | static_cast<u32>(image[at + 3]) << 24) &
                       ~1u;
      const auto it = run_of.find(word);
      // A word that is no row address ends the stretch. So does a row of another run, but that
      // word then starts a new stretch of its own below.
      if (it == run_of.end() || (!stretch.empty() && it->second != run)) stretch.clear();
      if (it == run_of.end()) continue;
      run = it->second;
      // A repeated target neither ends the stretch nor lengthens it, since several cases of a
      // switch may share one target. The words A, B, A, C reach three distinct targets; A, A, B
      // reach only two.
      if (std::find(stretch.begin(), stretch.end(), word) == stretch.end()) stretch.push_back(word);
      if (stretch.size() >= kClusterMinRun) runs[run].jump_table_candidate = true;
    }
  };
  if (bus->rom) scan(bus->rom, bus->rom_size);
  if (!bios.empty()) scan(bios.data(), bios.size());
}

// The clustering of the report and the summary, with the table check.
std::vector<SelfHealMissCluster> report_runs(const std::vector<SelfHealMiss>& rows) {
  // Distance alone flags the runs first; the table check can then only withdraw a flag or confirm
  // it, never add a run.
  std::vector<SelfHealMissCluster> runs = self_heal_cluster_misses(rows, kClusterGap, kClusterMinRun);
  confirm_tables(rows, runs);
  return runs;
}

}  // namespace

// Splits the rows into consecutive runs that together cover each row exactly once, as index ranges
// with the end excluded. With max_gap 128 and min_run 3, Thumb rows at 0x100, 0x120, 0x1A0 and
// 0x300 have gaps of 32, 128 and 352, which gives {0, 3, true} and {3, 4, false}. Empty input
// gives no runs.
std::vector<SelfHealMissCluster> self_heal_cluster_misses(const std::vector<SelfHealMiss>& rows, u32 max_gap,
                                                          u64 min_run) {
  std::vector<SelfHealMissCluster> runs;
  size_t i = 0;
  while (i < rows.size()) {
    size_t j = i + 1;
    // The gap is measured from the previous row, not the first, so a run may span far more than
    // max_gap. The order test comes before the subtraction because an unsigned difference would
    // wrap if an address were lower than its predecessor.
    while (j < rows.size() && rows[j].thumb == rows[i].thumb && rows[j].address >= rows[j - 1].address &&
           rows[j].address - rows[j - 1].address <= max_gap)
      ++j;
    runs.push_back({i, j, j - i >= min_run});
    i = j;
  }
  return runs;
}

void self_heal_write_report(const char* path) {
  const Counters c = read_counters();
  // An empty miss log is not enough: overlays are also requested for addresses that are kept out
  // of the log, so a healed function alone makes the session NOT_STATIC.
  if (c.healed == 0 && g_misses.empty()) {
    std::printf("self_heal_coverage=FULLY_STATIC dispatch_misses=0 interpreted_insns=0 healed_native=0\n");
    return;
  }
  std::printf(
      "self_heal_coverage=NOT_STATIC dispatch_misses=%zu interpreted_insns=%llu healed_native=%llu "
      "native_calls=%llu inflight=%llu failed=%llu\n",
      g_misses.size(), ull(g_interp_insns), ull(c.healed), ull(c.native_calls), ull(c.inflight), ull(c.failed));
  const std::vector<SelfHealMiss> rows = miss_rows();
  const std::vector<SelfHealMissCluster> runs = report_runs(rows);
  const size_t candidates = candidate_count(runs);
  if (!rows.empty()) {
    std::printf(
        "  (the interpreter bridged %zu distinct PC(s) this session; see %s for [[extra_func]] / [[jump_table]] "
        "proposals \xE2\x80\x94 human-review + merge, never auto-merged)\n",
        rows.size(), path ? path : "(none)");
    if (candidates)
      std::printf(
          "  %zu jump-table candidate region(s) flagged \xE2\x80\x94 prefer a sized [[jump_table]] over the per-PC "
          "[[extra_func]] runs.\n",
          candidates);
    for (const SelfHealMiss& m : rows) {
      const bool healed = overlay_query(m.address, m.thumb, nullptr);
      u32 offset = 0;
      const char* near = gba_symbol_lookup(m.address, &offset);
      std::printf("    bridged 0x%08X (%s) x%llu%s%s%s\n", m.address, mode_name(m.thumb), ull(m.bridged),
                  healed ? " [HEALED->native]" : "", near ? " near " : "", near ? near : "");
    }
  }
  // Why each function that stays on the bridge was not healed, once per function.
  for (const OverlayFailure& f : overlay_failures())
    std::printf("    not healed 0x%08X (%s): %s\n", f.pc, mode_name(f.thumb), f.reason.c_str());
  // Pushes the status lines out before the file work below, which may write to stderr.
  std::fflush(stdout);
  // Without rows no file is opened, so a proposal already at this path stays as it is. With rows,
  // opening for writing replaces it.
  if (rows.empty() || !path) return;
  std::FILE* f = std::fopen(path, "w");
  if (!f) {
    std::fprintf(stderr, "self_heal: could not open %s for the miss proposal\n", path);
    return;
  }
  const std::string text = proposal_text(rows, runs);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::string self_heal_misses_json() {
  const Counters c = read_counters();
  const std::vector<SelfHealMiss> rows = miss_rows();
  const std::vector<SelfHealMissCluster> runs = report_runs(rows);
  // The same condition as in the printed report, so that both name the same coverage.
  const bool not_static = c.healed != 0 || !rows.empty();
  // Built without a length cap: a cut would leave text that no JSON reader accepts.
  std::string out = "{\"ok\":true,\"program\":\"" + json_escape(g_prog_title) + "\",\"code\":\"" +
                    json_escape(g_prog_code) + "\",\"sha1\":\"" + json_escape(g_prog_sha1) + "\"";
  appendf(out,
          ",\"coverage\":\"%s\",\"enabled\":%s,\"distinct_misses\":%zu,\"interpreted_insns\":%llu,"
          "\"healed_native\":%llu,\"native_calls\":%llu,\"inflight\":%llu,\"failed\":%llu,"
          "\"jump_table_candidate_regions\":%zu,\"misses\":[",
          not_static ? "NOT_STATIC" : "FULLY_STATIC", overlay_was_enabled() ? "true" : "false", rows.size(),
          ull(g_interp_insns), ull(c.healed), ull(c.native_calls), ull(c.inflight), ull(c.failed),
          candidate_count(runs));
  for (const SelfHealMissCluster& run : runs) {
    for (u64 i = run.first; i < run.end; ++i) {
      const SelfHealMiss& m = rows[i];
      u64 calls = 0;
      const bool healed = overlay_query(m.address, m.thumb, &calls);
      // The index counts through all rows, and the runs cover them in order from 0, so only the
      // very first object goes without a leading comma, not the first of each run.
      appendf(out,
              "%s{\"pc\":\"0x%08X\",\"mode\":\"%s\",\"bridged\":%llu,\"healed\":%s,\"native_calls\":%llu,"
              "\"jump_table_candidate\":%s}",
              i == 0 ? "" : ",", m.address, mode_name(m.thumb), ull(m.bridged), healed ? "true" : "false",
              ull(healed ? calls : 0), run.jump_table_candidate ? "true" : "false");
    }
  }
  out += "]}";
  return out;
}

// True only when the whole text was written and the file closed without error; a null path or a
// failed open gives false.
bool self_heal_write_coverage_json(const char* path) {
  if (!path) return false;
  std::FILE* f = std::fopen(path, "w");
  if (!f) {
    std::fprintf(stderr, "self_heal: could not open %s for the coverage summary\n", path);
    return false;
  }
  std::string text = self_heal_misses_json();
  text += '\n';
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The close comes first in the condition, so the file is closed even after a short write. Its
  // result counts too, because buffered data may fail to reach the file only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace halvern

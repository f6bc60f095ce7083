/*
 * Turns recorded, scripted and generated input into key values per frame, and records key values
 * to a trace. InputAutomation::setup reads the environment and opens the recorder or fills the
 * replayer, never both, and may load an assist script; setup_demo chooses a generated sequence
 * separately. The generators set a bit for a pressed key, and demo_keys inverts the result because
 * the register and the trace use 0 for pressed. The replayer and the assist script walk sorted
 * events with a cursor that moves only forward until new events are set, so frames must be asked
 * for in rising order.
 */
#include "runtime/frontend/input_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/file_io.h"
#include "gba/io/gba_io.h"

namespace halvern {

namespace {
// A recording holds a line per changed frame; hours of play stay far below this.
constexpr u64 kMaxInputTraceBytes = u64{64} << 20;
}  // namespace


namespace {

// Bit positions of the GBA KEYINPUT register; bit 2, Select, is not used by the generators.
constexpr u16 kA = 1u << 0, kB = 1u << 1, kStart = 1u << 3, kRight = 1u << 4, kLeft = 1u << 5,
              kUp = 1u << 6, kDown = 1u << 7, kR = 1u << 8, kL = 1u << 9;

constexpr u16 kDirections[4] = {kRight, kDown, kLeft, kUp};
constexpr u16 kMenuButtons[12] = {kStart, kA, kA, kDown, kA, kRight, kB, kA, kLeft, kA, kUp, kB};

// A variable that is set but empty counts as unset.
const char* env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

// The first call only measures, since snprintf returns the full length even when the buffer is too
// small. The second prints into a string of that size, its terminator falling on the string's own.
std::string format_line(const char* fmt, const char* arg) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, fmt, arg);
  if (n < 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, fmt, arg);
  return s;
}

// Digits only, whole text, no overflow.
bool parse_decimal(const std::string& s, u64* out) {
  if (s.empty()) return false;
  u64 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    u64 d = static_cast<u64>(c - '0');
    // Tested before multiplying, because v * 10 + d fits exactly when v is at most (max - d) / 10.
    if (v > (~0ull - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

// True for 32 frames, 18 to 49, of every 120.
bool a_phase(u64 p) {
  u64 m = p % 120;
  return m >= 18 && m <= 49;
}
// True for the first three frames of every m.
bool b_phase(u64 p, u64 m) { return p % m < 3; }

// Each button is held for six frames and released for six, so that repeats such as A, A count as
// separate presses. Frame 14 is in an even slot and gives entry 1; frame 20 is in an odd slot and
// gives nothing. The list repeats every 144 frames.
u16 menu_pressed(u64 f) {
  if ((f / 6) % 2 != 0) return 0;
  return kMenuButtons[(f / 12) % 12];
}

// Needs f of at least 14500, or t wraps around; demo_pressed checks this before the call. A name
// that matches nothing takes the last branch: right held, with B and A pulsed.
u16 strategy_pressed(const std::string& s, u64 f) {
  const u64 t = f - 14500;
  const u64 c = t % 120;
  auto in = [](u64 v, u64 lo, u64 hi) { return v >= lo && v <= hi; };
  u16 p = 0;
  if (s == "golem_attempt") {
    // This strategy is a timeline of absolute frames, so its later stages depend on the game
    // reaching the same point at the same frame. Right is held from 20000 to 20053, for example,
    // and A is then tapped four frames in twelve up to 20699.
    if (f < 20000) {
      if (in(c, 18, 49)) p |= kA;
      if (in(c, 30, 37)) p |= kR;
    } else if (f <= 20053) {
      p |= kRight;
    } else if (f <= 20699) {
      if ((f - 20054) % 12 < 4) p |= kA;
    } else if (f <= 24199) {
      const u64 c2 = (f - 20700) % 120;
      if (in(c2, 18, 49)) p |= kA;
      if (in(c2, 30, 37)) p |= kR;
    } else if (f <= 24319) {
      if ((f - 24200) % 12 < 4) p |= kA;
    } else {
      // Counts from the start of the last stage, which has no end: right for 70 frames, B taps
      // from frame 50 on, and the A pattern restarted from zero.
      const u64 r = f - 24320;
      if (r <= 69) p |= kRight;
      if (r >= 50 && r % 12 < 4) p |= kB;
      if (a_phase(r)) p |= kA;
    }
  } else if (s == "stand_fire") {
    if (b_phase(t, 10)) p |= kB;
  } else if (s == "jump_fire") {
    if (b_phase(t, 10)) p |= kB;
    if (a_phase(t)) p |= kA;
  } else if (s == "retreat_jump_fire") {
    if (t < 180) p |= kLeft;
    if (b_phase(t, 10)) p |= kB;
    if (a_phase(t)) p |= kA;
  } else if (s == "jump_slash") {
    if (in(c, 18, 49)) {
      // B is pressed only while A is already held, 12 frames after it went down.
      p |= kA;
      if (in(c, 30, 35)) p |= kB;
    }
  } else if (s == "charge_jump") {
    // B is held for 72 frames and let go for 48, with A pressed inside the hold.
    if (c <= 71) {
      p |= kB;
      if (in(c, 30, 65)) p |= kA;
    }
  } else if (s == "saber_jump") {
    if (in(c, 18, 49)) p |= kA;
    if (in(c, 30, 37)) p |= kR;
  } else if (s == "saber_charge_jump") {
    if (c <= 71) {
      p |= kR;
      if (in(c, 30, 65)) p |= kA;
    }
  } else {
    p |= kRight;
    if (b_phase(t, 10)) p |= kB;
    if (a_phase(t)) p |= kA;
  }
  return p;
}

// Walk starts at frame 0. The other modes tap through the menu sequence until frame 9000 and then
// follow their own pattern; CampaignClear shares that of CampaignSafe up to frame 14499 and then
// hands over to its strategy.
u16 demo_pressed(DemoMode mode, const std::string& strategy, u64 f) {
  if (mode == DemoMode::Walk) {
    // Each direction lasts 180 frames: frame 400 gives index 2, left.
    u16 p = kDirections[(f / 180) % 4];
    if (f % 60 < 2) p |= kA;
    return p;
  }
  if (mode == DemoMode::CampaignClear && f >= 14500) return strategy_pressed(strategy, f);
  if (f < 9000) return menu_pressed(f);
  const u64 t = f - 9000;
  u16 p = 0;
  switch (mode) {
    case DemoMode::CampaignClear:
    case DemoMode::CampaignSafe:
      p = kRight;
      if (b_phase(t, 10)) p |= kB;
      if (a_phase(t)) p |= kA;
      return p;
    case DemoMode::CampaignTraverse:
      p = kRight;
      if (b_phase(t, 10)) p |= kB;
      // L is held for 75 frames of 120, which covers the whole A window of 18 to 49.
      if (t % 120 <= 74) {
        p |= kL;
        if (a_phase(t)) p |= kA;
      }
      return p;
    case DemoMode::CampaignCombat:
      p = kRight;
      if (t % 12 < 3) p |= kB;
      if (t % 180 <= 49) {
        p |= kL;
        if (t % 180 >= 30 && t % 180 <= 39) p |= kA;
      }
      return p;
    case DemoMode::Campaign:
      p = kDirections[(t / 180) % 4];
      if (t % 60 < 2) p |= kA;
      return p;
    // Default mode has no pattern of its own and keeps repeating the menu sequence.
    default:
      return menu_pressed(f);
  }
}

}  // namespace

// Returns 1 for an event, 0 for a blank or '#' line and -1 for a malformed one; event is written
// only on 1. The value must fit the ten key bits: "120,0x03FE" is frame 120 with only A pressed.
int parse_input_trace_line(const std::string& line, InputTraceEvent* event) {
  if (line.empty() || line[0] == '#') return 0;
  unsigned long long frame = 0, value = 0;
  if (std::sscanf(line.c_str(), "%llu,0x%llx", &frame, &value) != 2) return -1;
  if (value >= 1024) return -1;
  event->frame = frame;
  event->keys = static_cast<u16>(value);
  return 1;
}

bool parse_input_trace(const std::string& text, std::vector<InputTraceEvent>* events, std::string* bad_line) {
  events->clear();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    InputTraceEvent e{};
    const int r = parse_input_trace_line(line, &e);
    if (r == 0) continue;
    // Equal frames are allowed, but going back is refused because the replayer's cursor and binary
    // search need sorted events.
    if (r < 0 || (!events->empty() && e.frame < events->back().frame)) {
      *bad_line = line;
      return false;
    }
    events->push_back(e);
  }
  return true;
}

InputRecorder::~InputRecorder() { close(); }

// Ends any recording in progress first. On failure the recorder stays closed, and record() then
// does nothing.
bool InputRecorder::open(const std::string& path, std::string* why) {
  close();
  // The header goes in as every crash-safe file does (a fresh temporary file renamed over the
  // target, through a link to the file it names); the records are then appended to that file.
  static constexpr char kHeader[] = "# halvern-keyinput-v1\n# frame,keyinput_active_low\n";
  std::string target, error;
  if (!resolve_write_target(path, target, &error) || !write_file_atomic(target, kHeader, sizeof kHeader - 1, &error)) {
    // The writers' errors begin with the file they name (the target or its temporary).
    const size_t colon = error.find(": ", error.compare(0, target.size(), target) == 0 ? target.size() : 0);
    if (why) *why = colon == std::string::npos ? error : error.substr(colon + 2);
    return false;
  }
  // O_NOFOLLOW refuses a link put at the target since it was resolved, and O_NONBLOCK makes a FIFO
  // without a reader fail instead of hanging the start.
  const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (why) *why = std::string("cannot open for appending: ") + std::strerror(errno);
    return false;
  }
  struct stat st;
  // The check is made on the open descriptor, so it concerns the very file that will be written.
  // Once fdopen succeeds the stream owns the descriptor, and fclose closes both.
  std::FILE* f = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "ab") : nullptr;
  if (f == nullptr) {
    if (why) *why = "not a regular file";
    ::close(fd);
    return false;
  }
  file_ = f;
  last_ = kKeysUp;
  // Makes record() write its first value even if it equals last_.
  written_ = false;
  return true;
}

// Writes a line only when the masked keys change, so a trace holds the frames where something
// happened and a replay holds each value until the next.
void InputRecorder::record(u64 frame, u16 keyinput) {
  if (file_ == nullptr) return;
  const u16 value = keyinput & kKeysUp;
  if (written_ && value == last_) return;
  std::fprintf(file_, "%llu,0x%04X\n", static_cast<unsigned long long>(frame), value);
  // Flushed per line so that the lines so far survive if the process dies.
  std::fflush(file_);
  last_ = value;
  written_ = true;
}

void InputRecorder::close() {
  if (file_ != nullptr) std::fclose(file_);
  // Clearing the pointer makes a second close harmless, as when the destructor follows an explicit
  // one.
  file_ = nullptr;
}

void InputReplayer::set_events(std::vector<InputTraceEvent> events) {
  events_ = std::move(events);
  cursor_ = 0;
}

// Gives the keys of the last event at or before f. With events at 10 and 50, frame 9 returns
// false, frame 30 gives the first and any frame from 50 on the second. Of several events on one
// frame the last wins.
bool InputReplayer::keys_for_frame(u64 f, u16* keys) {
  if (events_.empty()) return false;
  while (cursor_ + 1 < events_.size() && events_[cursor_ + 1].frame <= f) ++cursor_;
  if (f < events_[cursor_].frame) return false;
  *keys = events_[cursor_].keys;
  return true;
}

// Searches strictly after f without touching the cursor, so it may be asked about any frame; all
// ones means no event is left.
u64 InputReplayer::next_frame_after(u64 f) const {
  const auto next = std::upper_bound(events_.begin(), events_.end(), f,
                                     [](u64 frame, const InputTraceEvent& e) { return frame < e.frame; });
  return next == events_.end() ? ~0ull : next->frame;
}

// Reads "pump:action" items separated by ';', such as "60:fast_on;300:save2;301:rewind". Pumps
// start at 1 and may repeat but not go back. Spaces are not trimmed and an empty item is refused,
// though one ';' at the very end is accepted.
bool parse_assist_script(const std::string& script, std::vector<AssistScriptEvent>* events, std::string* bad_token) {
  events->clear();
  size_t pos = 0;
  while (pos < script.size()) {
    size_t end = script.find(';', pos);
    if (end == std::string::npos) end = script.size();
    const std::string token = script.substr(pos, end - pos);
    pos = end + 1;
    auto bad = [&] {
      *bad_token = token;
      return false;
    };
    const size_t colon = token.find(':');
    if (colon == std::string::npos) return bad();
    u64 n = 0;
    if (!parse_decimal(token.substr(0, colon), &n) || n == 0) return bad();
    if (!events->empty() && n < events->back().pump) return bad();
    AssistScriptEvent e{n, 0, 0, token.substr(colon + 1)};
    const std::string& a = e.text;
    if (a == "fast_on") {
      e.kind = kAssistFastOn;
    } else if (a == "fast_off") {
      e.kind = kAssistFastOff;
    } else if (a == "rewind") {
      e.kind = kAssistRewind;
    } else if (a.rfind("save", 0) == 0 || a.rfind("load", 0) == 0) {
      u64 slot = 0;
      // The rest of the word must be a plain number from 1 to 10, so "save" alone is refused.
      if (!parse_decimal(a.substr(4), &slot) || slot < 1 || slot > 10) return bad();
      e.kind = a[0] == 's' ? kAssistSave : kAssistLoad;
      e.slot = static_cast<s32>(slot);
    } else {
      return bad();
    }
    events->push_back(std::move(e));
  }
  return true;
}

void AssistScript::set_events(std::vector<AssistScriptEvent> events) {
  events_ = std::move(events);
  cursor_ = 0;
  pumps_ = 0;
  fast_forward_ = false;
}

// Counts the pump first, so an event for pump 1 fires on the first call. All events due by now run
// in script order; if two of them save, the later slot replaces the earlier. Fast forward lasts
// until switched off, while save, load and rewind are handed over through requests.
void AssistScript::step(AssistRequests* requests, std::FILE* out) {
  ++pumps_;
  while (cursor_ < events_.size() && events_[cursor_].pump <= pumps_) {
    const AssistScriptEvent& e = events_[cursor_++];
    switch (e.kind) {
      case kAssistFastOn:
        fast_forward_ = true;
        break;
      case kAssistFastOff:
        fast_forward_ = false;
        break;
      case kAssistSave:
        requests->save_slot = e.slot;
        break;
      case kAssistLoad:
        requests->load_slot = e.slot;
        break;
      case kAssistRewind:
        requests->rewind = true;
        break;
      default:
        break;
    }
    std::fprintf(out, "assist_script_event pump=%llu action=%s\n", static_cast<unsigned long long>(e.pump),
                 e.text.c_str());
    std::fflush(out);
  }
}

DemoMode demo_mode_from_name(const std::string& name) {
  static const struct {
    const char* name;
    DemoMode mode;
  } kModes[] = {{"walk", DemoMode::Walk},
                {"campaign", DemoMode::Campaign},
                {"campaign-combat", DemoMode::CampaignCombat},
                {"campaign-traverse", DemoMode::CampaignTraverse},
                {"campaign-safe", DemoMode::CampaignSafe},
                {"campaign-clear", DemoMode::CampaignClear}};
  for (const auto& m : kModes)
    if (name == m.name) return m.mode;
  // An unknown name is not an error.
  return DemoMode::Default;
}

u16 demo_keys(DemoMode mode, const std::string& strategy, u64 f) {
  return static_cast<u16>(kKeysUp & ~demo_pressed(mode, strategy, f));
}

// False means the start should stop, with error holding a complete line to print. quiet silences
// only the status lines, not the errors.
bool InputAutomation::setup(bool quiet, std::string* error, std::FILE* out) {
  const char* record_path = env_nonempty("HALVERN_INPUT_RECORD");
  const char* replay_path = env_nonempty("HALVERN_INPUT_REPLAY");
  if (record_path != nullptr && replay_path != nullptr) {
    *error = "[halvern:runtime] HALVERN_INPUT_RECORD and HALVERN_INPUT_REPLAY are mutually exclusive\n";
    return false;
  }
  if (record_path != nullptr) {
    std::string why;
    if (!recorder_.open(record_path, &why)) {
      // Said why, as the save refusals do.
      *error = std::string("[halvern:runtime] could not create input trace ") + record_path + ": " + why + "\n";
      return false;
    }
    if (!quiet) std::fprintf(out, "input_record=ENABLED path=\"%s\"\n", record_path);
  }
  if (replay_path != nullptr) {
    // A regular file only, opened without blocking: a FIFO or device would stall the start.
    std::string text;
    if (read_regular_file(replay_path, kMaxInputTraceBytes, text, nullptr) != FileRead::Ok) {
      *error = format_line("[halvern:runtime] could not open input trace %s\n", replay_path);
      return false;
    }
    std::vector<InputTraceEvent> events;
    std::string bad;
    if (!parse_input_trace(text, &events, &bad)) {
      *error = format_line("[halvern:runtime] invalid input trace line: %s\n", bad.c_str());
      return false;
    }
    // A trace of nothing but comments parses well, yet would never set a key, so it is refused
    // here.
    if (events.empty()) {
      *error = format_line("[halvern:runtime] input trace has no events: %s\n", replay_path);
      return false;
    }
    replayer_.set_events(std::move(events));
    if (!quiet)
      std::fprintf(out, "input_replay=ENABLED path=\"%s\" events=%zu\n", replay_path, replayer_.event_count());
  } else if (!quiet) {
    // Also printed while recording, since it speaks of replay alone.
    std::fputs("input_replay=DISABLED\n", out);
  }
  if (const char* script = env_nonempty("HALVERN_ASSIST_SCRIPT")) {
    std::vector<AssistScriptEvent> events;
    std::string bad;
    if (!parse_assist_script(script, &events, &bad)) {
      *error = format_line("[halvern:runtime] invalid Assist script event: %s\n", bad.c_str());
      return false;
    }
    script_.set_events(std::move(events));
    if (!quiet) std::fprintf(out, "assist_script=ENABLED events=%zu\n", script_.event_count());
  }
  return true;
}

void InputAutomation::setup_demo(bool window) {
  const char* mode = std::getenv("HALVERN_DEMO_INPUT");
  // A window turns the demo off. Unlike the variables read in setup, this one counts as set even
  // when empty.
  demo_ = mode != nullptr && !window;
  demo_mode_ = mode != nullptr ? demo_mode_from_name(mode) : DemoMode::Default;
  const char* strategy = std::getenv("HALVERN_BOSS_STRATEGY");
  strategy_ = strategy != nullptr ? strategy : "golem_attempt";
  demo_last_set_ = false;
}

void InputAutomation::apply_replay(u64 frame, gba::GbaIo& io) {
  u16 keys = 0;
  // Before the first event the register is left as it is.
  if (replayer_.keys_for_frame(frame, &keys)) io.set_keyinput(keys);
}

bool InputAutomation::demo_keys_for_frame(u64 frame, u16* keys) {
  // Gives keys once per frame, so a repeated call for the same frame changes nothing. The separate
  // flag lets the first call through whatever its frame number, 0 included.
  if (!demo_ || (demo_last_set_ && frame == demo_last_frame_)) return false;
  demo_last_set_ = true;
  demo_last_frame_ = frame;
  *keys = demo_keys(demo_mode_, strategy_, frame);
  return true;
}

void InputAutomation::apply_demo(u64 frame, gba::GbaIo& io) {
  u16 keys = 0;
  if (demo_keys_for_frame(frame, &keys)) io.set_keyinput(keys);
}

}  // namespace halvern

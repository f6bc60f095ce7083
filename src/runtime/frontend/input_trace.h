// Test and automation inputs: the KEYINPUT trace (record and replay), the assist script and the
// headless demo schedules. KEYINPUT values are 10-bit, active low (0x3FF = nothing pressed).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "common/types.h"

namespace gba {
class GbaIo;
}

namespace halvern {

inline constexpr u16 kKeysUp = 0x3FF;

struct InputTraceEvent {
  u64 frame;
  u16 keys;
};

// One trace line: 1 = a record (stored in *event), 0 = a line to skip (empty or '#'),
// -1 = a malformed line. The frame order is checked by parse_input_trace.
int parse_input_trace_line(const std::string& line, InputTraceEvent* event);

// Parses a whole trace text; on a bad line returns false and puts that line in *bad_line.
bool parse_input_trace(const std::string& text, std::vector<InputTraceEvent>* events, std::string* bad_line);

// Appends one record per change of the effective KEYINPUT.
class InputRecorder {
 public:
  InputRecorder() = default;
  InputRecorder(const InputRecorder&) = delete;
  InputRecorder& operator=(const InputRecorder&) = delete;
  ~InputRecorder();

  // Creates or replaces the trace and writes its header. The header goes to a temporary file of
  // its own beside the target first and is renamed over it, so an older trace stays whole until
  // the new one exists; a target that is not a regular file is refused, one reached through a link
  // is written through it. On failure why (when given) says what went wrong, without the path.
  bool open(const std::string& path, std::string* why = nullptr);
  bool active() const { return file_ != nullptr; }
  // The recording step: writes "frame,0xKEYS" when nothing was written yet or the value changed.
  void record(u64 frame, u16 keyinput);
  void close();

 private:
  std::FILE* file_ = nullptr;
  u16 last_ = kKeysUp;
  bool written_ = false;
};

// Applies a loaded trace: each record's keys take effect from its frame on.
class InputReplayer {
 public:
  void set_events(std::vector<InputTraceEvent> events);
  bool active() const { return !events_.empty(); }
  size_t event_count() const { return events_.size(); }
  // Advances the cursor to frame f; true with *keys when keys are to be set for f.
  bool keys_for_frame(u64 f, u16* keys);
  // The first frame after f with a record, or ~0 when none follows.
  u64 next_frame_after(u64 f) const;

 private:
  std::vector<InputTraceEvent> events_;
  u64 cursor_ = 0;
};

enum AssistKind : s32 { kAssistFastOn = 0, kAssistFastOff = 1, kAssistSave = 2, kAssistLoad = 3, kAssistRewind = 4 };

struct AssistScriptEvent {
  u64 pump;
  s32 kind;
  s32 slot;
  std::string text;
};

// "N:action;N:action;..." On a bad token returns false and puts that token in *bad_token.
bool parse_assist_script(const std::string& script, std::vector<AssistScriptEvent>* events, std::string* bad_token);

// What one pump's script events ask for; slots replace the window's own requests.
struct AssistRequests {
  s32 save_slot;
  s32 load_slot;
  bool rewind;
};

class AssistScript {
 public:
  void set_events(std::vector<AssistScriptEvent> events);
  bool active() const { return !events_.empty(); }
  size_t event_count() const { return events_.size(); }
  // Counts the pump and takes the due events, printing one flushed line each to out.
  void step(AssistRequests* requests, std::FILE* out = stdout);
  bool fast_forward() const { return fast_forward_; }
  u64 pumps() const { return pumps_; }

 private:
  std::vector<AssistScriptEvent> events_;
  size_t cursor_ = 0;
  u64 pumps_ = 0;
  bool fast_forward_ = false;
};

enum class DemoMode { Default, Walk, Campaign, CampaignCombat, CampaignTraverse, CampaignSafe, CampaignClear };

// The name's mode; names outside the list give the default schedule.
DemoMode demo_mode_from_name(const std::string& name);
// The demo KEYINPUT for PPU frame f.
u16 demo_keys(DemoMode mode, const std::string& strategy, u64 f);

// Everything the run loop and the pump drive, set up from the environment before the main loop.
class InputAutomation {
 public:
  // Recording, replay and the assist script, in that order. Prints the status lines to out unless
  // quiet. On failure returns false with the message (newline included) in *error.
  bool setup(bool quiet, std::string* error, std::FILE* out = stdout);
  // After the start state is loaded. Demo input runs only without a window.
  void setup_demo(bool window);

  bool recording() const { return recorder_.active(); }
  bool replay_active() const { return replayer_.active(); }
  bool demo_active() const { return demo_; }
  bool script_active() const { return script_.active(); }
  DemoMode demo_mode() const { return demo_mode_; }
  const std::string& strategy() const { return strategy_; }
  size_t replay_events() const { return replayer_.event_count(); }

  // Replay application for the current PPU frame.
  void apply_replay(u64 frame, gba::GbaIo& io);
  // The next frame after this one whose start changes the replayed keys (~0: none).
  u64 next_replay_frame(u64 frame) const { return replayer_.next_frame_after(frame); }
  bool replay_keys(u64 frame, u16* keys) { return replayer_.keys_for_frame(frame, keys); }
  // Demo keys, once for each PPU frame that differs from the last one handled.
  void apply_demo(u64 frame, gba::GbaIo& io);
  bool demo_keys_for_frame(u64 frame, u16* keys);
  // Pump: the assist-script step (before the keypad is set) and the recording step (after).
  void assist_step(AssistRequests* requests, std::FILE* out = stdout) { script_.step(requests, out); }
  bool script_fast_forward() const { return script_.fast_forward(); }
  void record(u64 frame, u16 effective_keyinput) { recorder_.record(frame, effective_keyinput); }

 private:
  InputRecorder recorder_;
  InputReplayer replayer_;
  AssistScript script_;
  bool demo_ = false;
  DemoMode demo_mode_ = DemoMode::Default;
  std::string strategy_ = "golem_attempt";
  bool demo_last_set_ = false;
  u64 demo_last_frame_ = 0;
};

}  // namespace halvern

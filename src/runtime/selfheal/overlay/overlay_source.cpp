// Overlay source text: the finder's function at the missed address, its body in the
// translated-code form, and the frame that gives the library its three exports.
#include <cstdio>
#include <unordered_set>

#include "armv4t/codegen/function_emitter.h"
#include "armv4t/finder/function_finder.h"
#include "runtime/selfheal/overlay/overlay.h"

namespace halvern {

namespace {

constexpr u32 kOverlayAbi = 5;

constexpr char kExportMacros[] =
    "#ifdef _WIN32\n#define OVL_DLLEXPORT __declspec(dllexport)\n#else\n"
    "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n#endif\n"
    "#ifdef __cplusplus\n#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n#else\n"
    "#define OVL_EXPORT OVL_DLLEXPORT\n#endif\n\n";
static_assert(sizeof(kExportMacros) - 1 == 242);

}  // namespace

std::string emit_overlay_c(u32 pc, bool thumb, const u8* image, u64 size, u32 base, u32* end_out) {
  const CpuMode mode = thumb ? CpuMode::THUMB : CpuMode::ARM;
  FunctionFinder finder(image, size, base);
  FunctionSeed seed;
  seed.addr = pc;
  seed.mode = mode;
  finder.add_seed(seed);
  finder.run(256);

  const Function* found = nullptr;
  for (const Function& f : finder.functions) {
    if (f.start == pc && f.mode == mode) {
      found = &f;
      break;
    }
  }
  if (!found) return {};
  if (end_out) *end_out = found->end;

  // No translated names: every other guest function is reached through the runtime.
  const FunctionNameTable names;
  const std::unordered_set<u64> mod_hooks{u64(found->start) * 2 + (thumb ? 1 : 0)};
  const std::string body = emit_function_body_str(*found, image, size, base, names, nullptr, &mod_hooks);

  char line[128];
  std::string text = "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n";
  std::snprintf(line, sizeof line, "// function 0x%08X mode=%s end=0x%08X\n", static_cast<unsigned>(pc),
                thumb ? "thumb" : "arm", static_cast<unsigned>(found->end));
  text += line;
  text += "#include \"overlay_runtime_arm.h\"\n\n";
  text += kExportMacros;
  text += "const GbaOverlayCallbacks* g_ovl = 0;\n";
  std::snprintf(line, sizeof line, "OVL_EXPORT uint32_t overlay_abi(void) { return %uu; }\n", kOverlayAbi);
  text += line;
  text += "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n\n";
  std::snprintf(line, sizeof line, "OVL_EXPORT void func_%08X(void) {\n", static_cast<unsigned>(pc));
  text += line;
  text += body;
  text += "}\n";
  return text;
}

}  // namespace halvern

/*
 * Writes the state of the registered providers into one catalog and reads it back in two passes.
 * preflight lets the providers validate their payloads without applying them, and restore then
 * runs over the same catalog and applies it; parse_catalog walks the format for both. The catalog
 * is matched to the registry by position, so the providers and their order of registration must be
 * the same at save and load. Saving or preflighting closes registration, which keeps the list
 * fixed from then on.
 */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/mod_state/mod_state.h"

namespace halvern::debug {

namespace {

void set_error(std::string* err, const char* message) {
  if (err) *err = message;
}

bool valid_id(const char* id) {
  if (!id) return false;
  const std::size_t n = std::strlen(id);
  if (n == 0 || n > ModStateRegistry::kMaxIdLength) return false;
  auto lower_or_digit = [](unsigned char c) { return std::islower(c) || std::isdigit(c); };
  if (!lower_or_digit(static_cast<unsigned char>(id[0]))) return false;
  for (std::size_t i = 1; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    if (!lower_or_digit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

// Earlier providers may already have applied their payloads by now and nothing here can undo that,
// so the process ends rather than run on with half-restored state.
[[noreturn]] void broken_invariant(const std::string* err) {
  std::fprintf(stderr, "mod state: catalog that passed preflight failed to restore: %s\n",
               err && !err->empty() ? err->c_str() : "(no message)");
  std::abort();
}

}  // namespace

bool ModStateRegistry::register_provider(const ModStateProvider& provider, std::string* err) {
  if (closed) {
    set_error(err, "mod state: registration is closed after first snapshot");
    return false;
  }
  if (entries.size() >= kMaxProviders) {
    set_error(err, "mod state: provider limit reached");
    return false;
  }
  if (!valid_id(provider.id) || !provider.serialize || !provider.validate || !provider.restore) {
    set_error(err, "mod state: invalid provider registration");
    return false;
  }
  const std::string id(provider.id);
  for (const Entry& e : entries) {
    if (e.id == id) {
      set_error(err, "mod state: duplicate provider id");
      return false;
    }
  }
  Entry entry{provider, id};
  // Later code uses the owned copy in Entry::id; clearing this pointer leaves no link to the
  // caller's string.
  entry.provider.id = nullptr;
  entries.push_back(std::move(entry));
  return true;
}

// On false, w already holds the header and any providers written before the failure, so its
// content is not a usable catalog. With one provider of id "clock" and 3 payload bytes it gets 8
// header bytes, then 2 + 5 + 4 + 4 + 3 = 18.
bool ModStateRegistry::serialize(SnapshotWriter& w, std::string* err) const {
  closed = true;
  w.u32(1);
  w.u32(static_cast<::u32>(entries.size()));
  for (const Entry& e : entries) {
    SnapshotWriter payload;
    if (!e.provider.serialize(e.provider.user, payload, err)) return false;
    if (payload.buffer.size() > kMaxPayload) {
      set_error(err, "mod state: provider payload too large");
      return false;
    }
    w.u16(static_cast<::u16>(e.id.size()));
    w.bytes(e.id.data(), e.id.size());
    w.u32(e.provider.schema);
    w.u32(static_cast<::u32>(payload.buffer.size()));
    w.bytes(payload.buffer.data(), payload.buffer.size());
  }
  return true;
}

bool parse_catalog(const ModStateRegistry& registry, SnapshotReader& r, bool validate, bool apply, std::string* err) {
  auto fail = [&](const char* message) {
    set_error(err, message);
    if (apply) broken_invariant(err);
    return false;
  };
  const ::u32 version = r.u32();
  const ::u32 count = r.u32();
  if (version != 1 || count != registry.entries.size() || !r.ok)
    return fail("mod state: catalog format or provider count mismatch");
  std::vector<::u8> copy;
  for (const ModStateRegistry::Entry& e : registry.entries) {
    if (r.remaining() < 2) return fail("mod state: invalid provider id in snapshot");
    const ::u16 id_length = r.u16();
    if (!r.ok || id_length > ModStateRegistry::kMaxIdLength || id_length > r.remaining())
      return fail("mod state: invalid provider id in snapshot");
    const char* id = reinterpret_cast<const char*>(r.cursor);
    // The cursor is moved by hand, which skips the reader's own bounds check, so the test against
    // remaining() has to come first.
    r.cursor += id_length;
    if (r.remaining() < 8) return fail("mod state: invalid provider payload length");
    const ::u32 schema = r.u32();
    const ::u32 length = r.u32();
    if (length > ModStateRegistry::kMaxPayload || length > r.remaining())
      return fail("mod state: invalid provider payload length");
    if (id_length != e.id.size() || std::memcmp(id, e.id.data(), id_length) != 0 || schema != e.provider.schema)
      return fail("mod state: provider catalog/schema mismatch");
    // The provider gets a reader over its own copy, so that reader ends where the payload does,
    // and the outer cursor advances by the stated length whatever the provider consumes.
    copy.assign(r.cursor, r.cursor + length);
    r.cursor += length;
    SnapshotReader p(copy.data(), copy.size());
    bool passed = true;
    if (validate) passed = e.provider.validate(e.provider.user, p, err);
    if (apply) e.provider.restore(e.provider.user, p);
    // A payload must be used up exactly: reading past the end clears p.ok, and leftover bytes fail
    // too. A message already present in err is kept.
    if (!passed || !p.ok || p.remaining() != 0) {
      if (!err || err->empty()) set_error(err, "mod state: provider payload rejected");
      if (apply) broken_invariant(err);
      return false;
    }
  }
  if (!r.ok || r.remaining() != 0) return fail("mod state: trailing data in MODS section");
  return true;
}

bool ModStateRegistry::preflight(SnapshotReader& r, std::string* err) const {
  closed = true;
  return parse_catalog(*this, r, true, false, err);
}

bool ModStateRegistry::restore(SnapshotReader& r, std::string* err) const {
  return parse_catalog(*this, r, false, true, err);
}

ModStateRegistry& global_mod_state_registry() {
  // Built on the first call, so code that registers during static initialisation finds it ready.
  static ModStateRegistry registry;
  return registry;
}

bool register_mod_state_provider(const ModStateProvider& provider, std::string* err) {
  return global_mod_state_registry().register_provider(provider, err);
}

}  // namespace halvern::debug

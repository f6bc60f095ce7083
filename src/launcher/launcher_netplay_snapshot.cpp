/*
 * Copies the lobby's state out of the netplay callbacks into one plain snapshot, so a page can
 * draw from fixed arrays. Members are sorted into seats or spectator places by slot number, and
 * the totals are counted afterwards from the filled seats. Missing callbacks count as zero or
 * absent.
 */
#include <algorithm>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_callbacks.h"

namespace {

// Gives 2 to 8 seats. A service count above 1 is remembered in the model unclamped and used again
// when the service reports none: 12 is stored, 8 returned.
int seat_count(LauncherModel* model, const RecompLauncherCNetplayCallbacks* t) {
  if (t->max_seats) {
    const int seats = t->max_seats(t->user_data);
    if (seats > 1) {
      if (model) model->np_seats = seats;
      return std::min(seats, 8);
    }
  }
  if (model && model->np_seats > 0) return std::max(std::min(int(model->np_seats), 8), 2);
  return std::clamp(model ? int(model->players) : 2, 2, 8);
}

}  // namespace

void np_lobby_snapshot(LauncherModel* model, const RecompLauncherCNetplayCallbacks* table, LobbySnapshot* snapshot) {
  if (!snapshot) return;
  std::memset(snapshot, 0, sizeof *snapshot);
  if (!table) return;
  const RecompLauncherCNetplayCallbacks* t = table;
  void* u = t->user_data;
  snapshot->is_host = t->is_host && t->is_host(u) ? 1 : 0;
  const int members = t->member_count ? t->member_count(u) : 0;
  snapshot->seat_count = seat_count(model, t);

  if (t->has_spectator_table && t->has_spectator_table(u)) {
    int capacity = t->spectator_capacity ? std::clamp(t->spectator_capacity(u), 0, 4) : 0;
    const int base = t->spectator_base_slot ? t->spectator_base_slot(u, 0) : 0;
    // Without a valid base slot no spectator can be placed, so the table counts as empty.
    if (base < 1) capacity = 0;
    snapshot->spectator_capacity = capacity;
    snapshot->spectator_base = base;
  }

  for (int i = 0; i < members && t->get_member; ++i) {
    RecompLauncherCNetplayMember m;
    std::memset(&m, 0, sizeof m);
    if (!t->get_member(u, i, &m)) continue;
    // Texts are read within their fixed lengths; a service may fill them to the last byte.
    m.name[sizeof m.name - 1] = '\0';
    m.account_id[sizeof m.account_id - 1] = '\0';
    m.country[sizeof m.country - 1] = '\0';
    const bool named = m.name[0] != '\0';
    if (m.spectator) {
      // Slot numbers of spectators are far from the seats; base and slot both come from the
      // service, so the difference is taken in 64 bits.
      const long long pos = (long long)m.slot - snapshot->spectator_base;
      // With base 100 and capacity 4, slot 102 lands in place 2 and slot 104 is dropped.
      if (snapshot->spectator_capacity && pos >= 0 && pos < snapshot->spectator_capacity) {
        snapshot->spectators[pos] = m;
        snapshot->spectator_present[pos] = named ? 1 : 0;
      }
    } else if (m.slot >= 0 && m.slot < 8) {
      snapshot->seats[m.slot] = m;
      // A member without a name is stored but counts as absent. If two members share a slot, the
      // later one wins.
      snapshot->seat_present[m.slot] = named ? 1 : 0;
    }
  }

  for (int s = 0; s < snapshot->seat_count; ++s) {
    if (!snapshot->seat_present[s]) continue;
    ++snapshot->seated;
    // The host is never counted as missing mods.
    if (!snapshot->seats[s].mods_ready && !snapshot->seats[s].host) ++snapshot->missing_mods;
  }

  if (snapshot->seat_count > 3) {
    if (t->lobby_kind && t->lobby_kind(u) == 1)
      snapshot->zov_urar = 1;
    else
      snapshot->zov_urar = t->psx_link_available && t->psx_link_available(u) ? 1 : 0;
  }
}

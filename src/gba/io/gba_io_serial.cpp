/*
 * Times the serial port and decides who answers it. An attached device takes over both the ticking
 * and the next-event query; the sio_active and sio_remaining countdown serves only the unattached
 * case. Attaching links both ways, and each change of link clears the countdown.
 */
#include <stdexcept>

#include "gba/io/gba_io.h"
#include "gba/io/gba_serial_device.h"

// The serial port: a link-cable device when one is attached, otherwise internal-clock
// transfers that end after a fixed time with nothing on the other side (all ones received).

namespace gba {

GbaSerialDevice::~GbaSerialDevice() {
  if (owner && owner->serial == this) {
    GbaIo* io = owner;
    io->serial = nullptr;
    owner = nullptr;
    connection_changed();
    io->sio_active = false;
    io->sio_remaining = 0;
  }
}

void GbaSerialDevice::request_irq() {
  if (owner) owner->request_irq(kIrqSerial);
}

void GbaIo::set_serial_device(GbaSerialDevice* device) {
  if (device == serial) return;
  // Checked before anything changes, so a refused device leaves the current one attached.
  if (device && device->owner) throw std::logic_error("serial device already belongs to a GBA");
  if (serial) {
    GbaSerialDevice* old = serial;
    // Both pointers are cleared before the callback, so the old device already finds itself
    // unplugged there.
    serial = nullptr;
    old->owner = nullptr;
    old->connection_changed();
  }
  sio_active = false;
  sio_remaining = 0;
  if (device) {
    serial = device;
    device->owner = this;
    device->connection_changed();
  }
}

void GbaIo::tick_sio(u32 cycles) {
  if (serial) {
    serial->tick(cycles);
    return;
  }
  if (!sio_active) return;
  if (cycles < sio_remaining) {
    sio_remaining -= cycles;
    return;
  }
  sio_active = false;
  sio_remaining = 0;
  store16(io_reg::kSiodata32, 0xFFFF);
  store16(io_reg::kSiodata32 + 2, 0xFFFF);
  const u16 siocnt = static_cast<u16>(load16(io_reg::kSiocnt) & ~0x0080u);
  store16(io_reg::kSiocnt, siocnt);
  if (siocnt & 0x4000) request_irq(kIrqSerial);
}

u32 GbaIo::cycles_until_next_sio_event() const {
  if (serial) return serial->cycles_until_next_event();
  if (!sio_active) return 0xFFFFFFFFu;
  // Never answers 0 for an active transfer; a tick of 1 then completes it.
  return sio_remaining == 0 ? 1 : sio_remaining;
}

}  // namespace gba

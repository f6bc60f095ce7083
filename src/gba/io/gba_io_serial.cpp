#include <stdexcept>

#include "gba/io/gba_io.h"
#include "gba/io/gba_serial_device.h"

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
  if (device && device->owner) throw std::logic_error("serial device already belongs to a GBA");
  if (serial) {
    GbaSerialDevice* old = serial;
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

}  // namespace gba

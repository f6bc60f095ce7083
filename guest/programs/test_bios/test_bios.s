@ The project's own small BIOS for tests: exception vectors and the few services that
@ test programs and the runtime's tests rely on. It is no stand-in for the retail BIOS.
@
@ Layout (16 KiB image at 0x00000000, unused space 0xFF):
@   0x00 reset    -> stacks for IRQ, supervisor and system mode, then the cartridge entry
@                    0x08000000 in ARM state, system mode, interrupts enabled.
@   0x04, 0x0C, 0x10, 0x14, 0x1C: undefined, aborts, reserved, FIQ -> branch to self.
@   0x08 SWI      -> swi_handler: reads the call number from the byte at LR - 2 (the Thumb
@                    comment byte, or bits 16-23 of an ARM comment), runs the call in system
@                    mode with the caller's IRQ mask and returns with MOVS PC, LR.
@                    Call 0x02 Halt writes HALTCNT; every other number returns at once.
@   0x18 IRQ      -> irq_stub: saves R0-R3, R12 and LR on the IRQ stack, calls the user
@                    handler whose address is stored at 0x03FFFFFC (loaded straight into
@                    PC, so the handler is ARM code; it returns with BX LR), restores the
@                    registers and returns with SUBS PC, LR, #4.
@   0xA0-0xBF     -> left free: the image tool writes a header there.
@ Stacks: IRQ 0x03007FA0, supervisor 0x03007FE0, system 0x03007F00 (as the game BIOS).
    .section .text
    .arm
    .global _start
_start:
reset_vector:
    b       reset
undefined_vector:
    b       undefined_vector
swi_vector:
    b       swi_handler
prefetch_abort_vector:
    b       prefetch_abort_vector
data_abort_vector:
    b       data_abort_vector
reserved_vector:
    b       reserved_vector
irq_vector:
    b       irq_stub
fiq_vector:
    b       fiq_vector

    .org    0xC0
    .global irq_stub
irq_stub:
    stmfd   sp!, {r0-r3, r12, lr}
    mov     r0, #0x04000000
    add     lr, pc, #0              @ return to irq_return
    ldr     pc, [r0, #-4]           @ handler at 0x03FFFFFC
    .global irq_return
irq_return:
    ldmfd   sp!, {r0-r3, r12, lr}
    subs    pc, lr, #4

    .global swi_handler
swi_handler:
    stmfd   sp!, {r11, r12, lr}
    ldrb    r12, [lr, #-2]          @ call number
    mrs     r11, spsr
    stmfd   sp!, {r11}
    and     r11, r11, #0x80         @ the caller's IRQ mask, in system mode
    orr     r11, r11, #0x1F
    msr     cpsr_fc, r11
    stmfd   sp!, {r2, lr}
    cmp     r12, #0x02
    bne     swi_done
    mov     r2, #0x04000000
    strb    r2, [r2, #0x301]        @ Halt: any byte written to HALTCNT
    .global swi_done
swi_done:
    ldmfd   sp!, {r2, lr}
    mov     r12, #0xD3              @ supervisor, IRQ and FIQ masked
    msr     cpsr_fc, r12
    ldmfd   sp!, {r11}
    msr     spsr_fc, r11
    ldmfd   sp!, {r11, r12, lr}
    movs    pc, lr

    .global reset
reset:
    mov     r0, #0xD2               @ IRQ mode
    msr     cpsr_fc, r0
    ldr     sp, =0x03007FA0
    mov     r0, #0xD3               @ supervisor mode
    msr     cpsr_fc, r0
    ldr     sp, =0x03007FE0
    mov     r0, #0x1F               @ system mode, interrupts enabled
    msr     cpsr_fc, r0
    ldr     sp, =0x03007F00
    mov     lr, #0x08000000
    bx      lr
    .pool

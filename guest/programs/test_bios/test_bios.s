@ The project's own small BIOS for tests: exception vectors and the services that programs
@ built the common way rely on, with the retail behaviour. It is no stand-in for the retail
@ BIOS: the calls it lacks (0x09 and up) return at once.
@
@ Layout (16 KiB image at 0x00000000, unused space 0xFF):
@   0x00 reset    -> stacks for IRQ, supervisor and system mode, then the cartridge entry
@                    0x08000000 in ARM state, system mode, interrupts enabled.
@   0x04, 0x0C, 0x10, 0x14, 0x1C: undefined, aborts, reserved, FIQ -> branch to self.
@   0x08 SWI      -> swi_handler: reads the call number from the byte at LR - 2 (the Thumb
@                    comment byte, or bits 16-23 of an ARM comment), runs the call in system
@                    mode with the caller's IRQ mask and returns with MOVS PC, LR. R0, R1 and
@                    R3 carry results; R2, R4-R11 and LR are kept.
@                    0x00 SoftReset, 0x01 RegisterRamReset, 0x02 Halt, 0x03 Stop,
@                    0x04 IntrWait, 0x05 VBlankIntrWait, 0x06 Div, 0x07 DivArm, 0x08 Sqrt.
@                    IntrWait waits in Halt until one of the wanted interrupts is flagged in
@                    the word at 0x03007FF8, which the user's handler ORs its acknowledged IF
@                    bits into, and takes those flags out of it; with R0 nonzero the flags
@                    already set are discarded first. Every other number returns at once.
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
    bne     swi_service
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

@ ---- Services other than Halt: called with R12 = the number, in system mode; each returns
@ with BX LR to swi_service_return. R2, R11 and R12 are free (the handler restores them).
    .align  4
    .global swi_service
    .type   swi_service, %function
swi_service:
    cmp     r12, #9
    bhs     swi_done
    adr     r11, service_table
    mov     lr, pc
    ldr     pc, [r11, r12, lsl #2]
    .global swi_service_return
    .type   swi_service_return, %function
swi_service_return:
    b       swi_done

service_table:
    .word   soft_reset, register_ram_reset, service_none, stop, intr_wait, vblank_intr_wait
    .word   div, div_arm, sqrt

    .global service_none
    .type   service_none, %function
service_none:
    bx      lr

@ 0x00: the work RAM block 0x03007E00-0x03007FFF is cleared, the stacks set as at reset, and
@ the cartridge (or, when the byte at 0x03007FFA is nonzero, EWRAM) starts in system mode with
@ every register 0.
    .global soft_reset
    .type   soft_reset, %function
soft_reset:
    ldr     r0, =0x03007FFA
    ldrb    r11, [r0]
    ldr     r0, =0x03007E00
    mov     r1, #0
    mov     r2, #0x80               @ 0x200 bytes
1:  str     r1, [r0], #4
    subs    r2, r2, #1
    bne     1b
    mov     r0, #0xD3               @ supervisor
    msr     cpsr_fc, r0
    ldr     sp, =0x03007FE0
    mov     lr, #0
    msr     spsr_fc, lr
    mov     r0, #0xD2               @ IRQ
    msr     cpsr_fc, r0
    ldr     sp, =0x03007FA0
    mov     lr, #0
    msr     spsr_fc, lr
    mov     r0, #0x1F               @ system
    msr     cpsr_fc, r0
    ldr     sp, =0x03007F00
    cmp     r11, #0
    moveq   lr, #0x08000000
    movne   lr, #0x02000000
    mov     r0, #0
    mov     r1, #0
    mov     r2, #0
    mov     r3, #0
    mov     r4, #0
    mov     r5, #0
    mov     r6, #0
    mov     r7, #0
    mov     r8, #0
    mov     r9, #0
    mov     r10, #0
    mov     r11, #0
    mov     r12, #0
    bx      lr

@ Fills r1 bytes at r0 with zero words; r0 and r1 are used up.
    .type   zero_fill, %function
zero_fill:
    mov     r2, #0
1:  subs    r1, r1, #4
    strhs   r2, [r0], #4
    bhi     1b
    bx      lr

@ 0x01: R0 says what to reset: bit 0 EWRAM, 1 IWRAM below 0x03007E00, 2 palette, 3 VRAM,
@ 4 OAM, 5 the serial registers, 6 the sound registers, 7 the other registers. DISPCNT is
@ set to forced blank in every case.
    .global register_ram_reset
    .type   register_ram_reset, %function
register_ram_reset:
    stmfd   sp!, {r4, r5, lr}
    mov     r4, r0
    mov     r5, #0x04000000
    mov     r0, #0x80
    strh    r0, [r5]                @ DISPCNT: forced blank
    tst     r4, #0x01
    movne   r0, #0x02000000
    movne   r1, #0x40000
    blne    zero_fill
    tst     r4, #0x02
    movne   r0, #0x03000000
    movne   r1, #0x7E00
    blne    zero_fill
    tst     r4, #0x04
    movne   r0, #0x05000000
    movne   r1, #0x400
    blne    zero_fill
    tst     r4, #0x08
    movne   r0, #0x06000000
    movne   r1, #0x18000
    blne    zero_fill
    tst     r4, #0x10
    movne   r0, #0x07000000
    movne   r1, #0x400
    blne    zero_fill
    tst     r4, #0x20
    beq     1f
    add     r0, r5, #0x120          @ SIODATA32 .. SIODATA8
    mov     r1, #0x10
    bl      zero_fill
    mov     r0, #0x8000
    add     r1, r5, #0x100
    strh    r0, [r1, #0x34]         @ RCNT: general-purpose mode
1:  tst     r4, #0x40
    beq     2f
    mov     r0, #0
    strh    r0, [r5, #0x84]         @ SOUNDCNT_X: sound off, which clears the channels
    add     r0, r5, #0x60
    mov     r1, #0x28               @ 0x060-0x087
    bl      zero_fill
    add     r0, r5, #0x90           @ wave RAM and the FIFOs
    mov     r1, #0x20
    bl      zero_fill
2:  tst     r4, #0x80
    beq     3f
    add     r0, r5, #0x04           @ display registers after DISPCNT
    mov     r1, #0x5C
    bl      zero_fill
    add     r0, r5, #0xB0           @ DMA and timers
    mov     r1, #0x50
    bl      zero_fill
    mov     r0, #0
    add     r1, r5, #0x100
    strh    r0, [r1, #0x32]         @ KEYCNT
    add     r1, r5, #0x200
    strh    r0, [r1]                @ IE
    strh    r0, [r1, #0x04]         @ WAITCNT
    strh    r0, [r1, #0x08]         @ IME
    mvn     r0, #0
    strh    r0, [r1, #0x02]         @ IF: every request acknowledged
    mov     r0, #0x100
    strh    r0, [r5, #0x20]         @ BG2PA
    strh    r0, [r5, #0x26]         @ BG2PD
    strh    r0, [r5, #0x30]         @ BG3PA
    strh    r0, [r5, #0x36]         @ BG3PD
3:  ldmfd   sp!, {r4, r5, lr}
    bx      lr

@ 0x03: stops the CPU until an interrupt wakes it.
    .global stop
    .type   stop, %function
stop:
    mov     r2, #0x04000000
    mov     r12, #0x80
    strb    r12, [r2, #0x301]
    .global stop_resume
    .type   stop_resume, %function
stop_resume:
    bx      lr

@ 0x05: IntrWait(1, VBlank).
    .global vblank_intr_wait
    .type   vblank_intr_wait, %function
vblank_intr_wait:
    mov     r0, #1
    mov     r1, #1
@ 0x04: R0 nonzero discards the wanted flags already set; R1 the interrupts wanted. IME is
@ set on the way.
    .global intr_wait
    .type   intr_wait, %function
intr_wait:
    stmfd   sp!, {r4, r5, lr}
    mov     r4, r1
    mov     r5, #0x04000000
    cmp     r0, #0
    blne    take_flags
intr_wait_check:
    bl      take_flags
    bne     intr_wait_done
    strb    r5, [r5, #0x301]        @ Halt until the next interrupt has been served
    .global intr_wait_resume
    .type   intr_wait_resume, %function
intr_wait_resume:
    b       intr_wait_check
intr_wait_done:
    ldmfd   sp!, {r4, r5, lr}
    bx      lr

@ R0 = the flags of R4 set in the word at 0x03007FF8, taken out of it with IME off; IME is
@ on afterwards. Z set when there were none.
    .type   take_flags, %function
take_flags:
    mov     r2, #0
    strb    r2, [r5, #0x208]
    ldr     r12, =0x03007FF8
    ldrh    r2, [r12]
    ands    r0, r2, r4
    bicne   r2, r2, r0
    strneh  r2, [r12]
    mov     r2, #1
    strb    r2, [r5, #0x208]
    bx      lr

@ 0x06: R0 / R1 as signed numbers: R0 the quotient, R1 the remainder (the dividend's sign),
@ R3 the quotient's magnitude. By zero: R0 = 1 or -1 by the dividend's sign, R1 the
@ dividend, R3 = 1.
    .global div
    .type   div, %function
div:
    stmfd   sp!, {r4, r5, lr}
    cmp     r1, #0
    beq     div_by_zero
    eor     r12, r0, r1             @ bit 31: the quotient's sign
    mov     r11, r0                 @ bit 31: the remainder's sign
    cmp     r0, #0
    rsblt   r0, r0, #0
    cmp     r1, #0
    rsblt   r1, r1, #0
    mov     r2, #0                  @ remainder
    mov     r3, #0                  @ quotient
    mov     r4, #32
1:  movs    r0, r0, lsl #1
    adc     r2, r2, r2
    cmp     r2, r1
    subhs   r2, r2, r1
    adc     r3, r3, r3
    subs    r4, r4, #1
    bne     1b
    mov     r0, r3
    cmp     r12, #0
    rsblt   r0, r0, #0
    mov     r1, r2
    cmp     r11, #0
    rsblt   r1, r1, #0
    movs    r3, r0
    rsbmi   r3, r3, #0
    ldmfd   sp!, {r4, r5, lr}
    bx      lr
div_by_zero:
    mov     r1, r0
    mov     r3, #1
    cmp     r0, #0
    movge   r0, #1
    mvnlt   r0, #0
    ldmfd   sp!, {r4, r5, lr}
    bx      lr

@ 0x07: Div with the operands the other way round (R1 / R0).
    .global div_arm
    .type   div_arm, %function
div_arm:
    mov     r12, r0
    mov     r0, r1
    mov     r1, r12
    b       div

@ 0x08: R0 = the integer square root of R0 (unsigned).
    .global sqrt
    .type   sqrt, %function
sqrt:
    mov     r1, #0                  @ root
    mov     r2, #0x40000000         @ the bit being tried
1:  cmp     r2, r0
    movhi   r2, r2, lsr #2
    bhi     1b
2:  cmp     r2, #0
    beq     3f
    add     r3, r1, r2
    cmp     r0, r3
    subhs   r0, r0, r3
    movhs   r1, r1, lsr #1
    addhs   r1, r1, r2
    movlo   r1, r1, lsr #1
    mov     r2, r2, lsr #2
    b       2b
3:  mov     r0, r1
    bx      lr
    .pool

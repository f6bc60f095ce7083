@ The main loop never waits: it copies the handler's count to the backdrop colour and into
@ the result block for good, so the run ends wherever the frame count stops it.
@ Result block (IWRAM, frame_results):
@   0 VBlank interrupts served
@   1 VCOUNT read by the last of them
@   2 the count the main loop last copied
@   3 frames the main loop saw start (VCOUNT back at 0 after a visible line)
@   4 KEYINPUT read by the last VBlank handler
@   5 VBlank handlers that found A held
@ Each handler also writes the low byte of its count to the battery-backed SRAM.
    .text
    .arm
    .global main
    .type main, %function
main:
    mov     r0, #0x04000000
    mov     r1, #0
    strh    r1, [r0]                @ DISPCNT: no forced blank, so the backdrop shows
    ldr     r1, =on_irq
    str     r1, [r0, #-4]           @ handler at 0x03FFFFFC
    mov     r1, #8
    strh    r1, [r0, #4]            @ DISPSTAT: VBlank interrupt
    add     r2, r0, #0x200
    mov     r1, #1
    strh    r1, [r2]                @ IE: VBlank
    str     r1, [r2, #8]            @ IME
    ldr     r3, =frame_results
    mov     r2, #0x05000000
    mov     r5, #0                  @ VCOUNT at the last pass
1:  ldr     r1, [r3]
    strh    r1, [r2]                @ backdrop colour
    str     r1, [r3, #8]
    ldrh    r4, [r0, #6]            @ VCOUNT
    cmp     r4, r5
    movlo   r6, #1
    movhs   r6, #0
    ldr     r1, [r3, #12]
    add     r1, r1, r6
    str     r1, [r3, #12]
    mov     r5, r4
    b       1b
    .pool

@ The save type's tag, in the code's own section so that the link keeps it, and followed by
@ the handler's code, since it is looked for only where 16 bytes follow.
    .global frame_stop_save_tag
frame_stop_save_tag:
    .asciz  "SRAM_V113"
    .align  2

@ Called by the BIOS with R0-R3, R12 and LR saved.
    .global on_irq
    .type on_irq, %function
on_irq:
    ldr     r0, =0x04000200
    mov     r1, #1
    strh    r1, [r0, #2]            @ acknowledge VBlank in IF
    ldr     r0, =0x03007FF8
    ldrh    r1, [r0]
    orr     r1, r1, #1
    strh    r1, [r0]                @ and in the BIOS flags word
    ldr     r2, =frame_results
    ldr     r1, [r2]
    add     r1, r1, #1
    str     r1, [r2]
    ldr     r0, =0x04000006
    ldrh    r1, [r0]
    str     r1, [r2, #4]
    ldr     r0, =0x04000130
    ldrh    r1, [r0]                @ KEYINPUT, active low
    str     r1, [r2, #16]
    tst     r1, #1
    ldreq   r1, [r2, #20]
    addeq   r1, r1, #1
    streq   r1, [r2, #20]
    ldr     r1, [r2]
    mov     r0, #0x0E000000
    strb    r1, [r0]                @ the save changes every frame
    bx      lr
    .pool


    .bss
    .align  2
    .global frame_results
frame_results:
    .space  24

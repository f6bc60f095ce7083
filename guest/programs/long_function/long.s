@ Two functions far longer than the translator's bound of 256 instructions. A branch target
@ starts a function of its own for the finder, so each long stretch here is branch-free: the
@ start of each function runs 600 instructions straight, then a loop of 300 runs back across a
@ cut to its head, and a conditional branch skips forward across another. A translation cuts
@ each stretch into pieces that must hand control to each other in both directions. Each
@ function returns a mix of its two arguments.
    .syntax unified
    .text

@ u32 long_thumb(u32 x, u32 n): n >= 1 turns of the loop.
    .thumb
    .global long_thumb
    .type long_thumb, %function
    .thumb_func
long_thumb:
    push {r4-r7}
    movs r2, #0x5A
    movs r3, r0
    .rept 150               @ straight on across the cuts at 256 and 512 instructions
    adds r2, r2, r3
    lsls r4, r2, #3
    eors r3, r3, r4
    lsrs r4, r3, #5
    .endr
    .global long_thumb_loop
long_thumb_loop:            @ the loop's head starts a stretch of its own
    .rept 100
    adds r2, r2, r1
    rors r3, r1
    eors r2, r2, r3
    .endr
    subs r1, #1
    beq 1f
    b long_thumb_loop       @ from the second piece back to the first
1:  .rept 124
    adds r3, r3, r2
    lsrs r4, r3, #7
    .endr
    cmp r2, r3
    bhi 2f                  @ past the cut 256 instructions after 1: and the piece behind it
    .rept 40
    adds r2, #3
    eors r3, r3, r2
    .endr
2:  adds r0, r2, r3
    pop {r4-r7}
    bx lr
    .size long_thumb, . - long_thumb

@ u32 long_arm(u32 x, u32 n): the same in ARM code, its cuts every 1 KiB.
    .arm
    .global long_arm
    .type long_arm, %function
long_arm:
    push {r4-r7}
    mov r2, #0xA5
    mov r3, r0
    .rept 150
    add r2, r2, r3
    eor r3, r3, r2, lsl #3
    mov r4, r3, lsr #5
    add r2, r2, r4, ror #7
    .endr
    .global long_arm_loop
long_arm_loop:
    .rept 150
    add r2, r2, r1
    eor r3, r3, r2, ror r1
    .endr
    subs r1, r1, #1
    bne long_arm_loop       @ from the second piece back to the first
    .rept 250
    add r3, r3, r2
    eor r2, r2, r3, lsr #7
    .endr
    cmp r2, r3
    bhi 2f                  @ past the cut 256 instructions after the loop and the piece behind it
    .rept 150
    add r2, r2, #3
    eor r3, r3, r2
    .endr
2:  .rept 30
    addhi r3, r3, #5
    eorls r2, r2, r3
    .endr
    add r0, r2, r3
    pop {r4-r7}
    bx lr
    .size long_arm, . - long_arm

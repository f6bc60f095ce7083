@ Code at the game's cartridge offsets. Labels are plain (not function symbols), so only
@ the game's translation table seeds them; the C side reads their addresses.
    .syntax unified
    .section .fixed, "ax"
    .thumb
    .set base, 0x080051D4
    .org 0x080051D4 - base
    .global stack1_src
stack1_src:                 @ (a + b) * 2; copied to 0x03007D8C (36 bytes)
    adds r0, r0, r1
    lsls r0, r0, #1
    bx lr
    .rept 15
    nop
    .endr
    .org 0x0800529C - base
    .global stack0_src
stack0_src:                 @ sum of r1 halfwords at r0; copied to several stack addresses (48 bytes)
    movs r2, #0
1:  ldrh r3, [r0]
    adds r2, r2, r3
    adds r0, #2
    subs r1, #1
    bne 1b
    movs r0, r2
    bx lr
    .rept 16
    nop
    .endr
    .org 0x08046098 - base
    .global obs0
obs0:                       @ observed 0: r0 + 1
    adds r0, #1
    bx lr
    .org 0x08057F7C - base
    .global block_a_src
block_a_src:                @ r0 * 3 + 7; copied to 0x030016C4 (640 bytes)
    lsls r1, r0, #1
    adds r0, r0, r1
    adds r0, #7
    bx lr
    .space 640 - 8, 0xA5
    .org 0x0805BDC8 - base
    .global obs1
obs1:                       @ observed 1: r0 + 2
    adds r0, #2
    bx lr
    .org 0x0805CC94 - base
    .global obs2
obs2:                       @ observed 2: r0 + 3
    adds r0, #3
    bx lr
    .org 0x0805CCF0 - base
    .global obs3
obs3:                       @ observed 3: r0 + 4
    adds r0, #4
    bx lr
    .org 0x0805CD24 - base
    .global obs4
obs4:                       @ observed 4: r0 + 5
    adds r0, #5
    bx lr
    .org 0x0805D768 - base
    .global block_b_src
block_b_src:                @ r0 ^ 0x5A; copied to 0x03001944 (512 bytes)
    movs r1, #0x5A
    eors r0, r0, r1
    bx lr
    .space 512 - 6, 0x3C
    .org 0x0806C6B4 - base
    .global obs5
obs5:                       @ observed 5: r0 + 6
    adds r0, #6
    bx lr
    .org 0x0806C78C - base
    .global obs6
obs6:                       @ observed 6: r0 + 7
    adds r0, #7
    bx lr
    .org 0x0806C878 - base
    .global obs7
obs7:                       @ observed 7: r0 + 8
    adds r0, #8
    bx lr
    .org 0x080806D0 - base
    .global obs8
obs8:                       @ observed 8: r0 + 9
    adds r0, #9
    bx lr
    .org 0x080808EC - base
    .global obs9
obs9:                       @ observed 9: r0 + 10
    adds r0, #10
    bx lr
    .org 0x08080988 - base
    .global obs10
obs10:                       @ observed 10: r0 + 11
    adds r0, #11
    bx lr
    .org 0x08080A88 - base
    .global obs11
obs11:                       @ observed 11: r0 + 12
    adds r0, #12
    bx lr
    .org 0x08080CCC - base
    .global obs12
obs12:                       @ observed 12: r0 + 13
    adds r0, #13
    bx lr
    .org 0x08080DF8 - base
    .global obs13
obs13:                       @ observed 13: r0 + 14
    adds r0, #14
    bx lr
    .org 0x08080EF8 - base
    .global obs14
obs14:                       @ observed 14: r0 + 15
    adds r0, #15
    bx lr
    .org 0x080810A0 - base
    .global obs15
obs15:                       @ observed 15: r0 + 16
    adds r0, #16
    bx lr

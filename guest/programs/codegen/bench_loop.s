@ The busy loop of the interpreter benchmark, for the translated-code benchmark: count
@ R0 down to zero in IWRAM, then return.
    .section .iwram, "ax"
    .syntax unified
    .thumb
    .global bench_loop
    .type bench_loop, %function
    .thumb_func
bench_loop:
    subs    r0, #1
    bne     bench_loop
    bx      lr

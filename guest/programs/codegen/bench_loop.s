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

@ A guest idling in a branch to itself, as code waiting for an interrupt does.
    .text
    .thumb
    .global bench_idle
    .type bench_idle, %function
    .thumb_func
bench_idle:
    b       bench_idle

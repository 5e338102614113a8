// Entry points of the OpenGL and GLX functions the program calls, with those that the toolkit's
// OpenGL canvas, GLEW and GLU call where they are linked in (platform/OpenGLLibrary.h): each jumps
// to the library's function, which its first call looks up. A function missing from this list
// makes the portable player's link fail, naming it.
#if defined(__x86_64__) && defined(__ELF__)

// One record (function, name) in the records' section, the name, and the entry point: a jump
// through the record, or, while it is empty, to the binder with the record's address in r11 (a
// register that no call passes anything in).
.macro gl_entry name
    .pushsection clipora_gl_entries, "aw", @progbits
    .p2align 3
clipora_gl_record_\name:
    .quad 0
    .quad clipora_gl_name_\name
    .popsection
    .pushsection .rodata.clipora_gl_names, "a", @progbits
clipora_gl_name_\name:
    .asciz "\name"
    .popsection
    .globl \name
    .hidden \name
    .type \name, @function
    .p2align 4
\name:
    movq clipora_gl_record_\name(%rip), %r11
    testq %r11, %r11
    jz 1f
    jmp *%r11
1:
    leaq clipora_gl_record_\name(%rip), %r11
    jmp clipora_gl_bind_entry
    .size \name, . - \name
.endm

    .text

// Keeps every register a call may pass arguments in (rdi, rsi, rdx, rcx, r8, r9, al for the
// number of vector registers of a variadic call, xmm0 to xmm7) across the binder, then goes on
// to the function it found. The caller's stack, with any further arguments, is as it was.
    .p2align 4
    .type clipora_gl_bind_entry, @function
clipora_gl_bind_entry:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    // Seven pushes after the caller's return address: 16-byte aligned again.
    subq $128, %rsp
    movdqa %xmm0, 0(%rsp)
    movdqa %xmm1, 16(%rsp)
    movdqa %xmm2, 32(%rsp)
    movdqa %xmm3, 48(%rsp)
    movdqa %xmm4, 64(%rsp)
    movdqa %xmm5, 80(%rsp)
    movdqa %xmm6, 96(%rsp)
    movdqa %xmm7, 112(%rsp)
    movq %r11, %rdi
    call clipora_gl_bind@PLT
    movq %rax, %r11
    movdqa 0(%rsp), %xmm0
    movdqa 16(%rsp), %xmm1
    movdqa 32(%rsp), %xmm2
    movdqa 48(%rsp), %xmm3
    movdqa 64(%rsp), %xmm4
    movdqa 80(%rsp), %xmm5
    movdqa 96(%rsp), %xmm6
    movdqa 112(%rsp), %xmm7
    addq $128, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    jmp *%r11
    .size clipora_gl_bind_entry, . - clipora_gl_bind_entry

// What a function without a library does: returns 0 as an integer, a pointer and a float.
    .p2align 4
    .globl clipora_gl_missing
    .hidden clipora_gl_missing
    .type clipora_gl_missing, @function
clipora_gl_missing:
    xorl %eax, %eax
    xorl %edx, %edx
    pxor %xmm0, %xmm0
    ret
    .size clipora_gl_missing, . - clipora_gl_missing

// The functions.
gl_entry glBegin
gl_entry glBindTexture
gl_entry glBlendFunc
gl_entry glClear
gl_entry glClearColor
gl_entry glColor3f
gl_entry glColor4f
gl_entry glDeleteTextures
gl_entry glDisable
gl_entry glEnable
gl_entry glEnd
gl_entry glFrustum
gl_entry glGenTextures
gl_entry glGetBooleanv
gl_entry glGetError
gl_entry glGetString
gl_entry glGetTexLevelParameteriv
gl_entry glIndexi
gl_entry glLineWidth
gl_entry glLoadIdentity
gl_entry glMatrixMode
gl_entry glMultMatrixd
gl_entry glMultMatrixf
gl_entry glNormal3f
gl_entry glOrtho
gl_entry glPixelStorei
gl_entry glPixelTransferf
gl_entry glScalef
gl_entry glTexCoord2f
gl_entry glTexEnvi
gl_entry glTexImage2D
gl_entry glTexParameteri
gl_entry glTexSubImage2D
gl_entry glTranslated
gl_entry glTranslatef
gl_entry glVertex2f
gl_entry glVertex3f
gl_entry glViewport
gl_entry glXChooseFBConfig
gl_entry glXChooseVisual
gl_entry glXCreateContext
gl_entry glXCreateNewContext
gl_entry glXCreateWindow
gl_entry glXDestroyContext
gl_entry glXDestroyWindow
gl_entry glXGetClientString
gl_entry glXGetCurrentContext
gl_entry glXGetCurrentDisplay
gl_entry glXGetCurrentDrawable
gl_entry glXGetProcAddress
gl_entry glXGetProcAddressARB
gl_entry glXGetVisualFromFBConfig
gl_entry glXMakeContextCurrent
gl_entry glXMakeCurrent
gl_entry glXQueryExtension
gl_entry glXQueryExtensionsString
gl_entry glXQueryVersion
gl_entry glXSwapBuffers
#endif

    .section .note.GNU-stack, "", @progbits

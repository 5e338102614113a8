/* The "locale" ZIP, built from resources/po at build time, linked in as read-only data. */
    .section .rodata
    .balign 16
    .globl clipora_locale_archive
    .globl clipora_locale_archive_end
clipora_locale_archive:
    .incbin "clipora-locale.zip"
clipora_locale_archive_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits

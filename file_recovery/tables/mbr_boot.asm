; The boot program a freshly written Intel table gets (scripts/make-boot-code.sh turns
; it into table_i386_boot_code.cpp). The BIOS loads sector 0 to 0000:7C00 and jumps
; there with the drive in DL; this program moves itself to 0000:0600, finds the
; partition marked active (0x80), loads that partition's first sector to 0000:7C00 by
; LBA (the BIOS extensions) or, without them, by the entry's CHS, and jumps to it with
; DL the drive and DS:SI the entry, as the partition's own boot code expects.
; At most 440 bytes: the disk signature and the table follow.
        bits 16
        org 0x0600

TABLE   equ 0x0600 + 446
LOADED  equ 0x7C00

start:
        cli
        xor ax, ax
        mov ss, ax
        mov sp, LOADED
        mov ds, ax
        mov es, ax
        sti
        cld
        ; Out of the way of the sector to be loaded.
        mov si, LOADED
        mov di, 0x0600
        mov cx, 256
        rep movsw
        jmp 0:relocated

relocated:
        mov [drive], dl
        ; The first entry flagged 0x80; a flag that is neither 0 nor 0x80 is damage.
        mov si, TABLE
        mov cx, 4
.find:
        cmp byte [si], 0x80
        je .found
        cmp byte [si], 0
        jne bad_table
        add si, 16
        loop .find
        int 0x18                ; nothing to start: the BIOS tries its next device
        jmp halt
.found:
        mov [entry], si
        ; LBA through the extensions when the BIOS has them.
        mov ah, 0x41
        mov bx, 0x55AA
        mov dl, [drive]
        int 0x13
        jc .chs
        cmp bx, 0xAA55
        jne .chs
        test cl, 1
        jz .chs
        mov si, [entry]
        mov eax, [si + 8]
        mov [dap_lba], eax
        mov si, dap
        mov ah, 0x42
        mov dl, [drive]
        int 0x13
        jnc loaded
.chs:
        mov di, 3               ; tries; a reset between them
.chs_try:
        mov si, [entry]
        mov dh, [si + 1]
        mov cx, [si + 2]
        mov bx, LOADED
        mov ax, 0x0201
        mov dl, [drive]
        int 0x13
        jnc loaded
        xor ah, ah
        mov dl, [drive]
        int 0x13
        dec di
        jnz .chs_try
        mov si, msg_read
        jmp fail

loaded:
        cmp word [LOADED + 510], 0xAA55
        jne no_system
        mov si, [entry]
        mov dl, [drive]
        jmp 0:LOADED

bad_table:
        mov si, msg_table
        jmp fail
no_system:
        mov si, msg_system
fail:
        lodsb
        test al, al
        jz halt
        mov ah, 0x0E
        mov bx, 0x0007
        int 0x10
        jmp fail
halt:
        hlt
        jmp halt

drive:  db 0
entry:  dw 0
dap:    db 16, 0                ; disk address packet: size, reserved
        dw 1                    ; one sector
        dw LOADED, 0            ; to 0000:7C00
dap_lba:
        dd 0, 0

msg_table:  db "Invalid partition table", 0
msg_read:   db "Error loading operating system", 0
msg_system: db "Missing operating system", 0

        times 440 - ($ - $$) db 0

; MkSFX: the self-extractor stub that the archiver puts in front of an archive.
;
; A 16-bit DOS executable of exactly STUB_SIZE bytes. Run, it opens its own file (found
; through the environment block), walks the archive records that follow it from offset
; STUB_SIZE on, and unpacks them into the current directory. Exit codes: 0 the archive
; ended, 1 the user declined at a message entry, 3 a file cannot be created or written,
; 4 a bad archive or an unreadable own file.
;
; It refuses whatever the archiver's own unpacker refuses: a name that is no name of the
; current directory (a device name among them), a code that claims more values than
; exist or that turns up a value it leaves free, a copy from outside the file written so
; far, data that runs past its record. A file that cannot be completed is removed.
;
; One segment holds code, texts, variables and the data area; the decode tables lie in
; paragraphs above it. BP points at the record header for the whole run (only the decode
; table builder borrows it, and gives it back): the variables around it are reached with
; short displacements. Plain 8086 instructions only.

        cpu     8086

STUB_SIZE       equ 1850                ; records of the archive begin here in the file
HEADER_SIZE     equ 32                  ; two paragraphs of executable header
IMAGE_SIZE      equ STUB_SIZE - HEADER_SIZE

PATH_SIZE       equ 80                  ; directory prefix, name and the closing zero
BLOCK           equ 4096                ; input and output buffers
WINDOW          equ 8192                ; history in front of the output buffer
STACK_SIZE      equ 512
CONTEXTS        equ 259                 ; 0..255 byte contexts, 256 length, 257 distance, 258 shared
MAX_TABLE_PARAS equ 19                  ; a decode table takes at most 1 + 47 + 256 bytes

; ---------------------------------------------------------------- data area
; It starts at the first paragraph behind the image; nothing in it is initialised by DOS.
DATA            equ (IMAGE_SIZE + 15) & ~15
HDR             equ DATA                ; the record header as read (24 bytes); BP points here
; Per file record: the remaining count is copied from the header, the words behind it
; up to `flushed` are zeroed.
remaining       equ HDR + 24            ; 32 bits: bytes still to be produced
in_count        equ HDR + 28            ; bytes in the input buffer
in_pos          equ HDR + 30            ; the next of them
bits_left       equ HDR + 32            ; 8 bits
bit_buffer      equ HDR + 33            ; 8 bits, the unread bits at the top
sum             equ HDR + 34            ; 32 bits: the checksum so far
leftover        equ HDR + 38            ; written bytes (0..3) not yet summed
fill            equ HDR + 40            ; bytes in the output buffer
flushed         equ HDR + 42            ; bytes of the file written, up to WINDOW
ZEROED_WORDS    equ (flushed + 2 - in_count) / 2
data_left       equ HDR + 44            ; 32 bits: the record's data not yet read
length_bias     equ HDR + 50
next_para       equ HDR + 52            ; where the next decode table goes
scratch_para    equ HDR + 54            ; the paragraph of the table scratch
all_raw         equ HDR + 56            ; 8 bits
PATH            equ HDR + 64            ; the prefix ("DIR\SUB\"), then a stored name and 0
NAMES           equ PATH + PATH_SIZE    ; stored name and extra text, up to 255 + 255 bytes;
                                        ; only 12 are its own, the rest overlays the next two,
                                        ; which are rebuilt for every record after it is read
TLOC            equ NAMES + 12          ; per context: paragraph of its decode table, 0 = raw
ESCS            equ TLOC + 2 * CONTEXTS ; escape symbol of each byte context
INBUF           equ ESCS + 256
HIST            equ INBUF + BLOCK       ; the bytes written last, oldest first
OUTBUF          equ HIST + WINDOW       ; directly behind the history: copies read both
STACK_TOP       equ OUTBUF + BLOCK + 4 + STACK_SIZE   ; 4 zero bytes end the checksum
TABLES          equ (STACK_TOP + 15) & ~15

; While a record's tables are read, the history holds no data yet: it is scratch.
LENS            equ HIST                ; code length of each symbol of the table being built
SCRATCH_TABLE   equ (HIST + 256 + 15) & ~15   ; the class code, then the length alphabet
CLASSES         equ SCRATCH_TABLE + 16 * MAX_TABLE_PARAS

%if NAMES + 510 > INBUF
%error "the name area overruns the input buffer"
%endif
%if CLASSES + CONTEXTS > OUTBUF
%error "the table scratch overruns the history window"
%endif
%if STACK_TOP > 0FFF0h
%error "the data area does not fit one segment"
%endif
%if PATH - HDR > 127
%error "the variables lie beyond a short displacement from BP"
%endif

; Memory beyond the loaded image: data area, stack and the tables of every context.
IMAGE_PARAS     equ (IMAGE_SIZE + 15) / 16
EXTRA_PARAS     equ TABLES / 16 + CONTEXTS * MAX_TABLE_PARAS - IMAGE_PARAS

; The variables with a first value, at the image's end (their addresses are known
; from the start, so that every reference is a short displacement).
IMAGE_VARS      equ IMAGE_SIZE - 10
output          equ IMAGE_VARS          ; handle of the file being written, 1 for the
                                        ; screen, 0 for none
position        equ IMAGE_VARS + 2      ; 32 bits: of the next record in the own file
archive         equ IMAGE_VARS + 6      ; handle of the own file
prefix_length   equ IMAGE_VARS + 8

; A variable, reached from BP.
%define V(x) bp + (x) - HDR

; ---------------------------------------------------------------- executable header
        section header start=0
        db      'MZ'
        dw      STUB_SIZE % 512         ; bytes in the last page
        dw      (STUB_SIZE + 511) / 512 ; pages: all of the stub is loaded
        dw      0                       ; relocation entries
        dw      HEADER_SIZE / 16        ; header paragraphs
        dw      EXTRA_PARAS             ; extra paragraphs needed
        dw      EXTRA_PARAS             ; extra paragraphs wanted
        dw      0                       ; stack segment, relative: the one segment
        dw      STACK_TOP               ; stack pointer
        dw      0                       ; checksum
        dw      Start                   ; instruction pointer
        dw      0                       ; code segment, relative
        dw      1Ch                     ; relocation table offset
        dw      0                       ; overlay number
        dd      0

        section image follows=header vstart=0

; ---------------------------------------------------------------- start
Start:
        push    word [2Ch]              ; DS is the PSP: the environment's segment
        push    cs
        pop     ds
        push    cs
        pop     es
        cld
        mov     bp, HDR
        mov     si, banner
        call    PutString
        mov     ax, cs
        add     ax, SCRATCH_TABLE / 16
        mov     [V(scratch_para)], ax

        ; The program's path follows the environment strings' closing zero and a count.
        pop     ds
        xor     si, si
.string:
        lodsb
        test    al, al
        jz      .found
.rest:
        lodsb
        test    al, al
        jnz     .rest
        jmp     .string
.found:
        lea     dx, [si + 2]
        mov     ax, 3D00h
        int     21h
        push    cs
        pop     ds
        jc      BadArchive
        mov     [V(archive)], ax

; ---------------------------------------------------------------- record loop
NextRecord:
        mov     bx, [V(archive)]
        mov     dx, [V(position)]
        mov     cx, [V(position + 2)]
        mov     ax, 4200h
        int     21h
        jc      BadArchive
        mov     dx, bp
        mov     cx, 4
        call    ReadRaw
        jc      BadArchive
        test    ax, ax
        jz      .end                    ; nothing at a record boundary: the archive ended
        cmp     ax, cx
        jne     BadArchive
        cmp     word [V(HDR)], 'ZM'
        jne     BadArchive
        cmp     byte [V(HDR + 2)], 'k'
        jne     BadArchive
        mov     al, [V(HDR + 3)]
        mov     bx, FileRecord
        cmp     al, 'F'
        je      .kind
        mov     bx, DirRecord
        cmp     al, 'D'
        je      .kind
        mov     bx, DirEndRecord
        cmp     al, 'd'
        jne     BadArchive
.kind:
        call    bx
        add     [V(position)], ax       ; DX:AX is the record's length
        adc     [V(position + 2)], dx
        jc      BadArchive
        jmp     NextRecord
.end:
        xor     al, al
        jmp     Quit

; ---------------------------------------------------------------- endings
; Reads CX bytes of the archive to DS:DX; AX = bytes read, CF on error. Clobbers BX.
ReadRaw:
        mov     bx, [V(archive)]
        mov     ah, 3Fh
        int     21h
        ret

; As ReadRaw, but anything short of CX bytes is a bad archive.
ReadExact:
        call    ReadRaw
        jc      BadArchive
        cmp     ax, cx
        jne     BadArchive
        ret

BadArchive:
        mov     si, msg_bad
        mov     al, 4
        jmp     Fatal
CantWrite:
        mov     si, msg_write
        mov     al, 3
Fatal:
        push    ax
        ; Nothing of a file that could not be completed stays under its name.
        mov     bx, [V(output)]
        cmp     bx, 2                   ; none, or the screen
        jb      .told
        mov     ah, 3Eh
        int     21h
        mov     dx, PATH
        mov     ah, 41h
        int     21h
.told:
        call    PutCrLf
        call    PutString
        call    PutCrLf
        pop     ax
Quit:                                   ; AL = exit code; the archive is closed first
        push    ax
        mov     bx, [V(archive)]
        mov     ah, 3Eh
        int     21h
        pop     ax
        mov     ah, 4Ch
        int     21h

; ---------------------------------------------------------------- directories
; "ZMkd": the prefix loses its last component.
DirEndRecord:
        mov     bx, [V(prefix_length)]
        dec     bx                      ; the final backslash
        js      BadArchive              ; no directory is open
.back:
        dec     bx
        js      .cut                    ; the first component: nothing is left
        cmp     byte [bx + PATH], '\'
        jne     .back
.cut:
        inc     bx
        mov     [V(prefix_length)], bx
        mov     ax, 4
        cwd
        ret

; "ZMkD": date and time (4), reserved (1), name length (1), name. Returns DX:AX = length.
DirRecord:
        lea     dx, [V(HDR + 4)]
        mov     cx, 6
        call    ReadExact
        mov     cl, [V(HDR + 9)]        ; CH is 0 still
        mov     di, [V(prefix_length)]
        lea     dx, [di + PATH]
        add     di, cx
        cmp     di, PATH_SIZE           ; the name and a zero or backslash must fit
        jae     BadArchive
        call    ReadExact               ; the name goes straight behind the prefix
        mov     si, dx
        call    CheckName
        mov     byte [di + PATH], 0
        mov     dx, PATH
        mov     ah, 39h
        int     21h                     ; a failure (it exists, say) is ignored
        mov     byte [di + PATH], '\'
        inc     di
        mov     [V(prefix_length)], di
        mov     ax, [V(HDR + 8)]        ; the reserved byte steps over as many bytes
        add     al, ah
        sbb     ah, ah
        neg     ah
        add     ax, 10
        cwd
        ret

; A stored name (DS:SI, CX bytes) must name one entry of the current directory: not
; empty, not dots alone, no separator, colon or control character, and no device: the
; part before the first period, without blanks at its end, is none of CON, PRN, AUX, NUL,
; COM1..COM9, LPT1..LPT9 and CLOCK$, in any case. Clobbers AX, BX, CX, DX, SI; preserves DI.
CheckName:
        jcxz    .bad
        push    di
        push    cx
        mov     di, si
        mov     al, '.'
        repne   scasb
        jne     .part
        dec     di
.part:
        sub     di, si                  ; the length of the part before the period,
.blank:                                 ; without the blanks at its end, as DOS has it
        mov     bx, si
        cmp     byte [bx + di - 1], ' '
        jne     .named
        dec     di
        jnz     .blank
.named:
        mov     bx, devices
        mov     dx, 4                   ; three letters: CON PRN AUX NUL
        cmp     di, 3
        je      .device
        mov     bx, clock
        mov     dl, 1
        cmp     di, 6
        je      .device
        cmp     di, 4                   ; three letters and a digit: COM LPT
        jne     .devices_done
        mov     al, [si + 3]
        sub     al, '1'
        cmp     al, 9
        jae     .devices_done
        mov     bx, devices + 12
        mov     dl, 2
        dec     di
.device:                                ; DX names of DI characters each at BX
        push    si
        mov     cx, di
.letter:
        lodsb
        and     al, 0DFh                ; letters in either case; the table has no others
        cmp     al, [bx]
        jne     .other
        inc     bx
        loop    .letter
        jmp     .bad
.other:
        add     bx, cx
        pop     si
        dec     dx
        jnz     .device
.devices_done:
        pop     cx
        pop     di
        xor     ah, ah                  ; becomes 1 at the first character that is not a dot
.next:
        lodsb
        cmp     al, '.'
        je      .dot
        mov     ah, 1
        cmp     al, ' '
        jb      .bad
        cmp     al, 7Fh
        je      .bad
        cmp     al, '\'
        je      .bad
        cmp     al, '/'
        je      .bad
        cmp     al, ':'
        je      .bad
.dot:
        loop    .next
        test    ah, ah
        jz      .bad
        ret
.bad:
        jmp     BadArchive

; ---------------------------------------------------------------- files
; "ZMkF": the header, the name and the extra text, the data. Returns DX:AX = length.
FileRecord:
        lea     dx, [V(HDR + 4)]
        mov     cx, 20
        call    ReadExact
        mov     ax, [V(HDR + 22)]       ; the name's length and the extra text's
        xor     cx, cx
        mov     cl, al
        add     cl, ah
        adc     ch, ch
        mov     dx, NAMES
        call    ReadExact
        ; The data is what the record holds behind its header, name and extra text; a
        ; record too short for those, or of a negative length, is no record. Negative
        ; sizes are not sizes. The method and the version are checked before a file is
        ; created or emptied.
        add     cx, 24
        mov     ax, [V(HDR + 4)]
        sub     ax, cx
        mov     [V(data_left)], ax
        mov     ax, [V(HDR + 6)]
        sbb     ax, 0
        mov     [V(data_left + 2)], ax
        jl      .bad
        test    byte [V(HDR + 11)], 80h
        jnz     .bad
        cmp     byte [V(HDR + 20)], 1
        ja      .bad
        cmp     byte [V(HDR + 21)], 11h ; a later version of the format
        ja      .bad

        cmp     byte [V(HDR + 22)], 1   ; the name "!": a message to show
        jne     .file
        cmp     byte [NAMES], '!'
        jne     .file
        mov     byte [V(output)], 1     ; its high byte is 0 between files
        call    Unpack                  ; its checksum is not looked at
        call    Prompt
        jnc     .checked
        mov     al, 1
        jmp     Quit
.bad:
        jmp     BadArchive

.file:
        mov     si, NAMES
        mov     cl, [V(HDR + 22)]
        xor     ch, ch
        call    CheckName
        mov     cl, [V(HDR + 22)]
        mov     di, [V(prefix_length)]
        mov     ax, di
        add     ax, cx
        cmp     ax, PATH_SIZE           ; the name and its zero must fit
        jae     .bad
        add     di, PATH
        mov     si, NAMES
        rep     movsb
        xor     al, al
        stosb
        mov     si, PATH
        call    PutString
        mov     al, ' '
        call    PutChar
        mov     dx, PATH
        xor     cx, cx
        mov     ah, 5Bh                 ; create only if it does not exist
        int     21h
        jnc     .created
        cmp     ax, 80                  ; it exists
        jne     .cant_write
        mov     si, msg_overwrite
        call    PutString
        call    Prompt
        jc      .checked                ; declined: the old file stays as it is
        mov     dx, PATH
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jnc     .created
.cant_write:
        jmp     CantWrite
.created:
        mov     [V(output)], ax
        call    Unpack
        pushf
        xor     bx, bx                  ; the file is complete: it stays
        xchg    bx, [V(output)]
        mov     cx, [V(HDR + 16)]
        mov     dx, [V(HDR + 18)]
        mov     ax, 5701h
        int     21h                     ; a failure to set the time is ignored
        mov     ah, 3Eh
        int     21h
        popf
        je      .checked
        mov     si, msg_bad             ; the file stays; extraction goes on
        call    PutString
.checked:
        call    PutCrLf
.done:
        mov     ax, [V(HDR + 4)]
        mov     dx, [V(HDR + 6)]
        ret

; "[Y/N] ", then keys until Y or N in either case. From the console a key is read without
; echo; from a file or another device a byte, and where the input has ended, the answer
; is N. CF is set for N.
Prompt:
        mov     si, msg_yes_no
        call    PutString
.key:
        mov     ax, 4400h               ; what standard input is
        xor     bx, bx
        int     21h
        not     dx
        test    dl, 81h                 ; a device, the console's input
        mov     ah, 08h
        jz      .console
        mov     byte [V(HDR)], 'N'      ; the magic is no longer needed
        mov     dx, bp
        mov     cx, 1
        mov     ah, 3Fh
        int     21h
        mov     al, [V(HDR)]
        jmp     .got
.console:
        int     21h
.got:
        and     al, 0DFh
        cmp     al, 'Y'
        je      .answer
        cmp     al, 'N'
        jne     .key
.answer:
        call    PutChar
        mov     ah, al
        mov     al, ' '
        call    PutChar
        cmp     ah, 'Y'                 ; 'N' is below 'Y'
        ret

; ---------------------------------------------------------------- unpacking
; Writes the record's data to [output]. ZF is set when the checksum matches the header's.
; A copy never reaches before the file's first byte: the history needs no clearing.
Unpack:
        lea     si, [V(HDR + 8)]
        lea     di, [V(remaining)]
        movsw
        movsw
        xor     ax, ax
        mov     cx, ZEROED_WORDS
        rep     stosw
        cmp     byte [V(HDR + 20)], 0
        jne     .marched
.stored:
        call    AnyRemaining
        jz      .end
        call    NextByte
        call    PutByte
        jmp     .stored
.marched:
        call    DecodeMarched
.end:
        mov     cx, [V(fill)]
        call    Flush                   ; even when it is empty
        ; The 0..3 bytes left over, completed with zeros, are the last word.
        xor     ax, ax
        mov     [OUTBUF], ax
        mov     [OUTBUF + 2], ax
        mov     cx, [V(leftover)]
        mov     si, OUTBUF
        sub     si, cx
        neg     cx                      ; one word, or none
        sbb     cx, cx
        neg     cx
        call    SumWords
        lea     si, [V(sum)]
        lea     di, [V(HDR + 12)]
        cmpsw
        jne     .ret
        cmpsw
.ret:
        ret

; ZF is set when nothing remains to be produced.
AnyRemaining:
        push    ax
        mov     ax, [V(remaining)]
        or      ax, [V(remaining + 2)]
        pop     ax
        ret

; The next byte of the record's data in AL; everything else is preserved. The input
; never reads past the record: data that runs on is a bad archive.
NextByte:
        push    bx
        mov     bx, [V(in_pos)]
        cmp     bx, [V(in_count)]
        jb      .have
        push    cx
        push    dx
        mov     cx, BLOCK
        cmp     word [V(data_left + 2)], 0
        jne     .read
        cmp     cx, [V(data_left)]
        jbe     .read
        mov     cx, [V(data_left)]
.read:
        sub     [V(data_left)], cx
        sbb     word [V(data_left + 2)], 0
        mov     dx, INBUF
        call    ReadRaw                 ; none asked for, none read
        jc      .bad
        test    ax, ax
        jz      .bad
        mov     [V(in_count)], ax
        xor     bx, bx
        pop     dx
        pop     cx
.have:
        mov     al, [bx + INBUF]
        inc     bx
        mov     [V(in_pos)], bx
        pop     bx
        ret
.bad:
        jmp     BadArchive

; Appends AL to the output, AL preserved. Clobbers BX, CX, DX, SI, DI.
PutByte:
        mov     bx, [V(fill)]
        cmp     bx, BLOCK
        jb      .room
        push    ax
        mov     cx, bx
        call    Flush
        pop     ax
        xor     bx, bx
.room:
        mov     [bx + OUTBUF], al
        inc     bx
        mov     [V(fill)], bx
        sub     word [V(remaining)], 1
        sbb     word [V(remaining + 2)], 0
        ret

; Sums, writes and slides the first CX bytes of the output buffer; the buffer is then
; empty. Clobbers AX, BX, CX, DX, SI, DI.
Flush:
        push    cx
        mov     ax, [V(leftover)]       ; they lie right in front of the buffer
        mov     si, OUTBUF
        sub     si, ax
        add     cx, ax
        mov     ax, cx
        and     ax, 3
        mov     [V(leftover)], ax
        shr     cx, 1
        shr     cx, 1
        call    SumWords
        pop     cx
        mov     bx, [V(output)]
        cmp     bx, 1                   ; a message on the screen shows no dots
        je      .write
        mov     al, '.'
        call    PutChar
.write:
        mov     dx, OUTBUF
        mov     ah, 40h
        int     21h
        jc      .cant_write
        cmp     ax, cx
        jne     .cant_write
        ; Copies may reach back into what was written, as far as the history holds.
        mov     ax, [V(flushed)]
        add     ax, cx
        cmp     ax, WINDOW
        jbe     .kept
        mov     ax, WINDOW
.kept:
        mov     [V(flushed)], ax
        ; The 8192 bytes that end at the last byte written move in front of the buffer.
        mov     si, HIST
        add     si, cx
        mov     di, HIST
        mov     cx, WINDOW / 2
        rep     movsw
        and     word [V(fill)], 0
        ret
.cant_write:
        jmp     CantWrite

; Adds CX little-endian 32-bit words at DS:SI to the checksum, the carry out of bit 31
; going back into bit 0. Clobbers AX, CX, DX, SI.
SumWords:
        jcxz    .ret
.word:
        lodsw
        mov     dx, ax
        lodsw
        add     [V(sum)], dx
        adc     [V(sum + 2)], ax
        adc     word [V(sum)], 0
        adc     word [V(sum + 2)], 0
        loop    .word
.ret:
        ret

; ---------------------------------------------------------------- bits and symbols
; The next bit of the stream in CF; everything else is preserved.
ReadBit:
        dec     byte [V(bits_left)]
        jns     .have
        push    ax
        call    NextByte
        mov     [V(bit_buffer)], al
        mov     byte [V(bits_left)], 7
        pop     ax
.have:
        shl     byte [V(bit_buffer)], 1
        ret

; Walks the decode table at paragraph AX one bit at a time; the symbol in AX.
; At each length the codes of that length are the largest values the shorter ones
; leave free. Values and counts are 32-bit: a code with many free values may have its
; codes far below 2^16 at a length. The walk never leaves the table: it ends at the
; table's last length, and a value the code leaves free is refused.
; Preserves BX, CX, DX, SI, DI.
DecodeWithTable:
        push    es
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        mov     es, ax
        xor     bx, bx                  ; code value, DI:BX
        xor     di, di
        xor     cx, cx                  ; available codes at this length, CX:DX
        mov     dx, 1
        xor     si, si                  ; the count byte of length 0
.length:
        mov     al, [es:si]
        xor     ah, ah
        sub     dx, ax                  ; the first code of this length
        sbb     cx, 0
        cmp     di, cx
        ja      .found
        jb      .longer
        cmp     bx, dx
        jae     .found
.longer:
        test    dx, dx                  ; the last length: no code begins here
        jz      .bad
        call    ReadBit
        rcl     bx, 1
        rcl     di, 1
        shl     dx, 1
        rcl     cx, 1
        add     si, ax
        inc     si
        jmp     .length
.found:
        sub     bx, dx
        cmp     bx, ax
        jae     .bad
        mov     al, [es:bx + si + 1]
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     es
        ret
.bad:
        jmp     BadArchive

; The symbol of context BX (0..257) in AX: by its table, or 8 raw bits. Clobbers CX.
DecodeSymbol:
        push    bx
        shl     bx, 1
        mov     ax, [bx + TLOC]
        pop     bx
        test    ax, ax
        jnz     DecodeWithTable
; The next 8 bits in AX. Clobbers CX.
ReadByte:
        mov     cx, 8
; The next CX bits (1..8), first bit most significant, in AX. CX becomes 0.
ReadBits:
        xor     ax, ax
.bit:
        call    ReadBit
        rcl     ax, 1
        loop    .bit
        ret


; Builds the decode table of the code lengths at LENS in paragraph AX: a zero count
; for length 0, then per length its count and its symbols in ascending order, up to the
; first length after whose symbols the count of free codes, kept in 16 bits, is 0.
; Refused: a code that claims more values than exist, and 256 symbols of one length (no
; count holds them). The 16-bit count is exact until it first outgrows 16 bits; from
; then on no 256 symbols can use up what is free, so only a code that never got there
; can claim too much. Returns the table's size in DI. Clobbers AX, CX, SI.
BuildDecodeTable:
        push    es
        push    bx
        push    dx
        push    bp
        mov     es, ax
        xor     di, di
        xor     al, al
        stosb
        mov     dx, 1                   ; free codes
        xor     bx, bx                  ; BL the length; BH set once they outgrow 16 bits
.length:
        inc     bl
        shl     dx, 1
        adc     bh, 0
        mov     bp, di
        xor     al, al
        stosb
        mov     si, LENS
        mov     cx, 256
.scan:
        lodsb
        cmp     al, bl
        jne     .next
        lea     ax, [si - LENS - 1]
        stosb
        inc     byte [es:bp]
        jz      .bad
        sub     dx, 1
        jnb     .next
        test    bh, bh                  ; more codes than the code space holds
        jz      .bad
.next:
        loop    .scan
        test    dx, dx
        jnz     .length
        ; Used up exactly: the lengths up to 31 are scanned on, and any codeword there
        ; is refused; the counts of 0 behind the table are never reached.
        test    bh, bh
        jnz     .done
        cmp     bl, 31
        jb      .length
.done:
        pop     bp
        pop     dx
        pop     bx
        pop     es
        ret
.bad:
        pop     bp                      ; the variables' base, for the ending
        jmp     BadArchive

; Zeroes the 256 code lengths at LENS, and points DI at them. Clobbers AX, CX.
ClearLengths:
        mov     di, LENS
        mov     cx, 128
        xor     ax, ax
        rep     stosw
        mov     di, LENS
        ret

; The table header of a coded stream: classes, escape symbols, the length alphabet and
; the tables of the contexts with a code of their own.
ReadCodingTables:
        call    ReadBit
        sbb     al, al
        mov     [V(all_raw)], al
        mov     di, CLASSES
        mov     cx, CONTEXTS
        jz      .class_code
        mov     al, 1                   ; every context raw
        rep     stosb
        jmp     .escapes
.class_code:
        call    ClearLengths
        mov     bx, 4
.class_length:
        mov     cx, 3
        call    ReadBits
        stosb
        dec     bx
        jnz     .class_length
        mov     ax, [V(scratch_para)]
        call    BuildDecodeTable
        mov     di, CLASSES
        mov     cx, CONTEXTS
.class:
        mov     ax, [V(scratch_para)]
        call    DecodeWithTable
        stosb
        loop    .class
        cmp     byte [CLASSES + 258], 0 ; a shared SharedContext leaves nothing to share
        je      .bad
.escapes:
        call    ReadBit                 ; without the escape flag there are no escapes
        jnc     .bad
        call    ReadByte
        mov     di, ESCS
        mov     cx, 256
        rep     stosb
.exception:
        call    ReadBit
        jnc     .length_alphabet
        call    ReadByte
        mov     dl, al
        call    ReadByte
        mov     bx, ax
        mov     [bx + ESCS], dl
        jmp     .exception
.bad:
        jmp     BadArchive
.length_alphabet:
        cmp     byte [V(all_raw)], 0
        jne     .contexts
        call    ClearLengths
        mov     cx, 5
        call    ReadBits
        mov     bx, ax
        inc     bx
.alphabet_length:
        mov     cx, 4
        call    ReadBits
        stosb
        dec     bx
        jnz     .alphabet_length
        mov     ax, [V(scratch_para)]
        call    BuildDecodeTable
.contexts:
        mov     ax, cs
        add     ax, TABLES / 16
        mov     [V(next_para)], ax
        xor     bx, bx
.context:
        xor     ax, ax                  ; raw, absent and shared have no table yet
        cmp     byte [bx + CLASSES], 3
        jne     .located
        call    ClearLengths
        xor     si, si
.symbol:
        lea     ax, [bx - 256]          ; the length and distance contexts code every symbol
        cmp     ax, 2
        jb      .take
        cmp     byte [si + CLASSES], 2  ; an absent byte is never sent
        je      .skip
.take:
        mov     ax, [V(scratch_para)]
        call    DecodeWithTable
        mov     [si + LENS], al
.skip:
        inc     si
        cmp     si, 256
        jb      .symbol
        mov     ax, [V(next_para)]
        call    BuildDecodeTable
        add     di, 15
        mov     cl, 4
        shr     di, cl
        mov     ax, [V(next_para)]
        add     [V(next_para)], di
.located:
        mov     di, bx
        shl     di, 1
        mov     [di + TLOC], ax
        inc     bx
        cmp     bx, CONTEXTS
        jb      .context
        ; Shared contexts take the table of the shared context (raw when it has none).
        mov     dx, [TLOC + 2 * 258]
        xor     bx, bx
.share:
        cmp     byte [bx + CLASSES], 0
        jne     .not_shared
        mov     di, bx
        shl     di, 1
        mov     [di + TLOC], dx
.not_shared:
        inc     bx
        cmp     bx, 258
        jb      .share
        ret

; Copies CX bytes (2..263) that begin DX bytes back; the last byte copied in AL. The
; copy must fit what remains, and its source lie in what this file wrote, as far back
; as the history holds.
CopyMatch:
        mov     bx, [V(fill)]
        mov     ax, bx
        add     ax, cx
        cmp     ax, BLOCK
        jbe     .fits
        push    cx
        push    dx
        mov     cx, bx
        call    Flush
        pop     dx
        pop     cx
        xor     bx, bx
.fits:
        sub     [V(remaining)], cx
        sbb     word [V(remaining + 2)], 0
        jb      .bad
        mov     ax, [V(flushed)]
        add     ax, bx
        cmp     dx, ax
        ja      .bad
        test    dx, dx
        jz      .bad
        lea     di, [bx + OUTBUF]
        mov     si, di
        sub     si, dx
        add     bx, cx
        mov     [V(fill)], bx
        rep     movsb                   ; byte by byte: a short distance repeats
        mov     al, [di - 1]
        ret
.bad:
        jmp     BadArchive

; Method 1: the coded stream back into the file, literals and copies.
DecodeMarched:
        call    AnyRemaining            ; a coded stream holds its first byte at least
        jz      CopyMatch.bad
        call    ReadCodingTables
        mov     cx, 3
        call    ReadBits
        inc     ax
        mov     [V(length_bias)], ax
        call    ReadByte
.literal:
        call    PutByte
.context:
        mov     bl, al
        xor     bh, bh
        call    AnyRemaining
        jz      .ret
        call    DecodeSymbol
        cmp     al, [bx + ESCS]
        jne     .literal
        mov     dl, al
        mov     bx, 256
        call    DecodeSymbol            ; 0: the escape symbol itself; else a length code
        test    ax, ax
        jnz     .match
        mov     al, dl
        jmp     .literal
.match:
        add     ax, [V(length_bias)]
        push    ax
        inc     bx                      ; 257
        call    DecodeSymbol
        mov     dl, al
        dec     bx                      ; 256
        call    DecodeSymbol
        mov     dh, al
        pop     cx
        call    CopyMatch
        jmp     .context
.ret:
        ret

; ---------------------------------------------------------------- file and console
PutCrLf:
        push    si
        mov     si, crlf
        call    PutString
        pop     si
        ret

; Writes the zero-terminated text at DS:SI one character at a time.
PutString:
        lodsb
        test    al, al
        jz      .ret
        call    PutChar
        jmp     PutString
.ret:
        ret

PutChar:
        push    ax
        push    dx
        mov     dl, al
        mov     ah, 02h
        int     21h
        pop     dx
        pop     ax
        ret

; ---------------------------------------------------------------- texts (code page 866)
banner          db 'MkSFX (small) v1.1'
crlf            db 13, 10, 0
msg_overwrite   db '- ', 8Fh, 0A5h, 0E0h, 0A5h, 0A7h, 0A0h, 0AFh, 0A8h, 0E1h, 0A0h, 0E2h, 0ECh, '? ', 0
                                        ; "- Перезаписать? "
msg_yes_no      db '[Y/N] ', 0
msg_bad         db 8Fh, 0ABh, 0AEh, 0E5h, 0AEh, 0A9h, ' ', 0A0h, 0E0h, 0E5h, 0A8h, 0A2h, '!', 0
                                        ; "Плохой архив!"
msg_write       db 8Dh, 0A5h, ' ', 0ACh, 0AEh, 0A3h, 0E3h, ' '
                db 0A7h, 0A0h, 0AFh, 0A8h, 0E1h, 0A0h, 0E2h, 0ECh, '!', 0
                                        ; "Не могу записать!"
; Device names as the name check compares them: letters upper case, '$' with bit 5
; clear as the check clears it.
devices         db 'CONPRNAUXNULCOMLPT'
clock           db 'CLOCK', '$' & 0DFh

; ---------------------------------------------------------------- variables
; The ones with a first value lie at the image's end, just in front of BP's header.
        times IMAGE_VARS - ($ - $$) db 0
        dw      0                       ; output: none
        dd      STUB_SIZE               ; position
        dw      0FFFFh                  ; archive: none yet
        dw      0                       ; prefix_length

; MkSFX: the self-extractor stub that the archiver puts in front of an archive.
;
; A 16-bit DOS executable of exactly STUB_SIZE bytes. Run, it opens its own file (found
; through the environment block), walks the archive records that follow it from offset
; STUB_SIZE on, and unpacks them into the current directory. Exit codes: 0 the archive
; ended, 1 the user declined at a message entry, 3 a file cannot be created or written,
; 4 a bad archive or an unreadable own file.
;
; One segment holds code, texts, variables and the data area; the decode tables lie in
; paragraphs above it. Plain 8086 instructions only.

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
PATH            equ DATA                ; the prefix ("DIR\SUB\"), then a stored name and 0
HDR             equ PATH + PATH_SIZE    ; the record header as read (24 bytes)
NAMES           equ HDR + 24            ; stored name and extra text, up to 255 + 255 bytes;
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

; Memory beyond the loaded image: data area, stack and the tables of every context.
IMAGE_PARAS     equ (IMAGE_SIZE + 15) / 16
EXTRA_PARAS     equ TABLES / 16 + CONTEXTS * MAX_TABLE_PARAS - IMAGE_PARAS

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
        mov     ax, [2Ch]               ; DS is the PSP: the environment's segment
        push    cs
        pop     ds
        push    cs
        pop     es
        cld
        mov     [env_seg], ax
        mov     si, banner
        call    PutString
        mov     ax, cs
        add     ax, SCRATCH_TABLE / 16
        mov     [scratch_para], ax
        mov     ax, cs
        add     ax, TABLES / 16
        mov     [table_base], ax

        ; The program's path follows the environment strings' closing zero and a count.
        mov     ds, [env_seg]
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
        mov     [archive], ax

; ---------------------------------------------------------------- record loop
NextRecord:
        mov     bx, [archive]
        mov     dx, [position]
        mov     cx, [position + 2]
        mov     ax, 4200h
        int     21h
        jc      BadArchive
        mov     dx, HDR
        mov     cx, 4
        call    ReadRaw
        jc      BadArchive
        test    ax, ax
        jz      .end                    ; nothing at a record boundary: the archive ended
        cmp     ax, cx
        jne     BadArchive
        cmp     word [HDR], 'ZM'
        jne     BadArchive
        cmp     byte [HDR + 2], 'k'
        jne     BadArchive
        mov     al, [HDR + 3]
        cmp     al, 'F'
        je      .file
        cmp     al, 'D'
        je      .dir
        cmp     al, 'd'
        jne     BadArchive
        call    DirEndRecord
        jmp     .step
.dir:
        call    DirRecord
        jmp     .step
.file:
        call    FileRecord
.step:
        add     [position], ax          ; DX:AX is the record's length
        adc     [position + 2], dx
        jc      BadArchive
        jmp     NextRecord
.end:
        xor     al, al
        jmp     Quit

; ---------------------------------------------------------------- endings
BadArchive:
        mov     si, msg_bad
        mov     al, 4
        jmp     Fatal
CantWrite:
        mov     si, msg_write
        mov     al, 3
Fatal:
        push    ax
        call    PutCrLf
        call    PutString
        call    PutCrLf
        pop     ax
Quit:                                   ; AL = exit code; the archive is closed first
        push    ax
        mov     bx, [archive]
        mov     ah, 3Eh
        int     21h
        pop     ax
        mov     ah, 4Ch
        int     21h

; ---------------------------------------------------------------- directories
; "ZMkD": date and time (4), reserved (1), name length (1), name. Returns DX:AX = length.
DirRecord:
        mov     dx, HDR + 4
        mov     cx, 6
        call    ReadExact
        mov     cl, [HDR + 9]
        xor     ch, ch
        mov     di, [prefix_length]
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
        mov     [prefix_length], di
        mov     al, [HDR + 8]           ; the reserved byte steps over as many bytes
        xor     ah, ah
        add     al, [HDR + 9]
        adc     ah, 0
        add     ax, 10
        xor     dx, dx
        ret

; "ZMkd": the prefix loses its last component.
DirEndRecord:
        mov     bx, [prefix_length]
        test    bx, bx
        jz      BadArchive              ; no directory is open
        dec     bx                      ; the final backslash
.back:
        test    bx, bx
        jz      .cut
        dec     bx
        cmp     byte [bx + PATH], '\'
        jne     .back
        inc     bx
.cut:
        mov     [prefix_length], bx
        mov     ax, 4
        xor     dx, dx
        ret

; A stored name (DS:SI, CX bytes) must name one entry of the current directory: not
; empty, not dots alone, no separator, colon or control character. Clobbers AX, CX, SI.
CheckName:
        jcxz    .bad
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
        mov     byte [dots], 1
        mov     dx, HDR + 4
        mov     cx, 20
        call    ReadExact
        mov     al, [HDR + 22]
        mov     cl, [HDR + 23]
        xor     ah, ah
        xor     ch, ch
        add     cx, ax
        mov     dx, NAMES
        call    ReadExact
        ; A record shorter than its own header, name and extra text would walk in place
        ; or backwards; negative sizes are not sizes. The method is checked before a file
        ; is created or emptied.
        add     cx, 24
        mov     ax, [HDR + 6]
        test    ax, ax
        js      .bad
        jnz     .long_enough
        cmp     [HDR + 4], cx
        jb      .bad
.long_enough:
        test    byte [HDR + 11], 80h
        jnz     .bad
        cmp     byte [HDR + 20], 1
        ja      .bad

        cmp     byte [HDR + 22], 1      ; the name "!": a message to show
        jne     .file
        cmp     byte [NAMES], '!'
        jne     .file
        mov     word [output], 1
        mov     byte [dots], 0
        call    Unpack                  ; its checksum is not looked at
        call    Prompt
        jnc     .go_on
        mov     al, 1
        jmp     Quit
.go_on:
        call    PutCrLf
        jmp     .done
.bad:
        jmp     BadArchive

.file:
        mov     si, NAMES
        mov     cl, [HDR + 22]
        xor     ch, ch
        call    CheckName
        mov     cl, [HDR + 22]
        xor     ch, ch
        mov     di, [prefix_length]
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
        jnc     .replace
        call    PutCrLf                 ; declined: the old file stays as it is
        jmp     .done
.replace:
        mov     dx, PATH
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jnc     .created
.cant_write:
        jmp     CantWrite
.created:
        mov     [output], ax
        call    Unpack
        pushf
        mov     bx, [output]
        mov     cx, [HDR + 16]
        mov     dx, [HDR + 18]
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
        mov     ax, [HDR + 4]
        mov     dx, [HDR + 6]
        ret

; "[Y/N] ", then keys without echo until Y or N in either case. CF is set for N.
Prompt:
        mov     si, msg_yes_no
        call    PutString
.key:
        mov     ah, 08h
        int     21h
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
Unpack:
        mov     ax, [HDR + 8]
        mov     [remaining], ax
        mov     ax, [HDR + 10]
        mov     [remaining + 2], ax
        xor     ax, ax
        mov     [in_count], ax
        mov     [in_pos], ax
        mov     [bits_left], al
        mov     [sum], ax
        mov     [sum + 2], ax
        mov     [leftover], ax
        mov     [fill], ax
        mov     di, HIST
        mov     cx, WINDOW / 2
        rep     stosw
        cmp     byte [HDR + 20], 0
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
        mov     cx, [fill]
        call    Flush                   ; even when it is empty
        ; The 0..3 bytes left over, completed with zeros, are the last word.
        xor     ax, ax
        mov     [OUTBUF], ax
        mov     [OUTBUF + 2], ax
        mov     cx, [leftover]
        mov     si, OUTBUF
        sub     si, cx
        add     cx, 3
        shr     cx, 1
        shr     cx, 1
        call    SumWords
        mov     ax, [sum]
        cmp     ax, [HDR + 12]
        jne     .ret
        mov     ax, [sum + 2]
        cmp     ax, [HDR + 14]
.ret:
        ret

; ZF is set when nothing remains to be produced.
AnyRemaining:
        push    ax
        mov     ax, [remaining]
        or      ax, [remaining + 2]
        pop     ax
        ret

; The remaining count less CX, never below 0: a copy that runs past the size is made
; whole and the checksum tells. Preserves all but the flags.
UseRemaining:
        sub     [remaining], cx
        sbb     word [remaining + 2], 0
        jnc     .ret
        mov     word [remaining], 0
        mov     word [remaining + 2], 0
.ret:
        ret

; The next byte of the record's data in AL; everything else is preserved.
NextByte:
        push    bx
        mov     bx, [in_pos]
        cmp     bx, [in_count]
        jb      .have
        push    cx
        push    dx
        mov     dx, INBUF
        mov     cx, BLOCK
        call    ReadRaw
        jc      BadArchive
        test    ax, ax
        jz      BadArchive
        mov     [in_count], ax
        xor     bx, bx
        pop     dx
        pop     cx
.have:
        mov     al, [bx + INBUF]
        inc     bx
        mov     [in_pos], bx
        pop     bx
        ret

; Appends AL to the output; preserves all registers.
PutByte:
        push    ax
        push    bx
        push    cx
        push    dx
        push    si
        push    di
        mov     bx, [fill]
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
        mov     [fill], bx
        mov     cx, 1
        call    UseRemaining
        pop     di
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret

; Sums, writes and slides the first CX bytes of the output buffer; the buffer is then
; empty. Clobbers AX, BX, CX, DX, SI, DI.
Flush:
        push    cx
        mov     ax, [leftover]          ; they lie right in front of the buffer
        mov     si, OUTBUF
        sub     si, ax
        add     cx, ax
        mov     ax, cx
        and     ax, 3
        mov     [leftover], ax
        shr     cx, 1
        shr     cx, 1
        call    SumWords
        pop     cx
        cmp     byte [dots], 0
        je      .write
        mov     al, '.'
        call    PutChar
.write:
        mov     bx, [output]
        mov     dx, OUTBUF
        mov     ah, 40h
        int     21h
        jc      CantWrite
        cmp     ax, cx
        jne     CantWrite
        ; The 8192 bytes that end at the last byte written move in front of the buffer.
        mov     si, HIST
        add     si, cx
        mov     di, HIST
        mov     cx, WINDOW / 2
        rep     movsw
        mov     word [fill], 0
        ret

; Adds CX little-endian 32-bit words at DS:SI to the checksum, the carry out of bit 31
; going back into bit 0. Clobbers AX, CX, DX, SI.
SumWords:
        jcxz    .ret
.word:
        lodsw
        mov     dx, ax
        lodsw
        add     [sum], dx
        adc     [sum + 2], ax
        adc     word [sum], 0
        adc     word [sum + 2], 0
        loop    .word
.ret:
        ret

; ---------------------------------------------------------------- bits and symbols
; The next bit of the stream in CF; everything else is preserved.
ReadBit:
        dec     byte [bits_left]
        jns     .have
        push    ax
        call    NextByte
        mov     [bit_buffer], al
        mov     byte [bits_left], 7
        pop     ax
.have:
        shl     byte [bit_buffer], 1
        ret

; The next CX bits (1..8), first bit most significant, in AX. CX becomes 0.
ReadBits:
        xor     ax, ax
.bit:
        call    ReadBit
        rcl     ax, 1
        loop    .bit
        ret

; The symbol of context BX (0..257) in AX: by its table, or 8 raw bits. Clobbers CX.
DecodeSymbol:
        push    bx
        shl     bx, 1
        mov     ax, [bx + TLOC]
        pop     bx
        test    ax, ax
        jnz     DecodeWithTable
        mov     cx, 8
        jmp     ReadBits

; Walks the decode table at paragraph AX one bit at a time; the symbol in AX.
; At each length the codes of that length are the largest values the shorter ones
; leave free. The walk never leaves the table: at its last length no values are left,
; and an index beyond that length's symbols is refused. Preserves BX, CX, DX, SI, DI.
DecodeWithTable:
        push    es
        push    bx
        push    cx
        push    dx
        push    si
        mov     es, ax
        xor     bx, bx                  ; code value
        mov     dx, 1                   ; available codes at this length
        xor     si, si                  ; the count byte of length 0
.length:
        mov     al, [es:si]
        xor     ah, ah
        mov     cx, dx
        sub     cx, ax
        cmp     bx, cx
        jae     .found
        call    ReadBit
        rcl     bx, 1
        shl     cx, 1
        mov     dx, cx
        add     si, ax
        inc     si
        jmp     .length
.found:
        sub     bx, cx
        cmp     bx, ax
        jae     .bad
        mov     al, [es:bx + si + 1]
        pop     si
        pop     dx
        pop     cx
        pop     bx
        pop     es
        ret
.bad:
        jmp     BadArchive

; Builds the decode table of the code lengths at LENS in paragraph AX: a zero count
; for length 0, then per length its count and its symbols in ascending order. It stops
; right after the symbol that uses up the code space, or after the length at which the
; doubled count of free codes wraps to 0. Returns the table's size in DI.
; Clobbers AX, CX, SI.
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
        xor     bl, bl                  ; the length
.length:
        inc     bl
        shl     dx, 1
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
        jz      .bad                    ; 256 symbols of one length: no count holds it
        dec     dx
        jz      .done
.next:
        loop    .scan
        test    dx, dx
        jnz     .length
.done:
        pop     bp
        pop     dx
        pop     bx
        pop     es
        ret
.bad:
        jmp     BadArchive

; Zeroes the 256 code lengths at LENS.
ClearLengths:
        push    ax
        push    cx
        push    di
        mov     di, LENS
        mov     cx, 128
        xor     ax, ax
        rep     stosw
        pop     di
        pop     cx
        pop     ax
        ret

; The table header of a coded stream: classes, escape symbols, the length alphabet and
; the tables of the contexts with a code of their own.
ReadCodingTables:
        call    ReadBit
        sbb     al, al
        mov     [all_raw], al
        mov     di, CLASSES
        mov     cx, CONTEXTS
        jz      .class_code
        mov     al, 1                   ; every context raw
        rep     stosb
        jmp     .escapes
.class_code:
        call    ClearLengths
        mov     di, LENS
        mov     bx, 4
.class_length:
        mov     cx, 3
        call    ReadBits
        stosb
        dec     bx
        jnz     .class_length
        mov     ax, [scratch_para]
        call    BuildDecodeTable
        mov     di, CLASSES
        mov     cx, CONTEXTS
.class:
        mov     ax, [scratch_para]
        call    DecodeWithTable
        stosb
        loop    .class
.escapes:
        call    ReadBit
        jnc     .length_alphabet
        mov     cx, 8
        call    ReadBits
        mov     di, ESCS
        mov     cx, 256
        rep     stosb
.exception:
        call    ReadBit
        jnc     .length_alphabet
        mov     cx, 8
        call    ReadBits
        mov     dl, al
        mov     cx, 8
        call    ReadBits
        mov     bx, ax
        mov     [bx + ESCS], dl
        jmp     .exception
.length_alphabet:
        cmp     byte [all_raw], 0
        jne     .contexts
        call    ClearLengths
        mov     cx, 5
        call    ReadBits
        mov     bx, ax
        inc     bx
        mov     di, LENS
.alphabet_length:
        mov     cx, 4
        call    ReadBits
        stosb
        dec     bx
        jnz     .alphabet_length
        mov     ax, [scratch_para]
        call    BuildDecodeTable
.contexts:
        mov     ax, [table_base]
        mov     [next_para], ax
        xor     bx, bx
.context:
        xor     ax, ax                  ; raw, absent and shared have no table yet
        cmp     byte [bx + CLASSES], 3
        jne     .located
        call    ClearLengths
        xor     si, si
.symbol:
        cmp     bx, 256                 ; the length and distance contexts code every symbol
        je      .take
        cmp     bx, 257
        je      .take
        cmp     byte [si + CLASSES], 2  ; an absent byte is never sent
        je      .skip
.take:
        mov     ax, [scratch_para]
        call    DecodeWithTable
        mov     [si + LENS], al
.skip:
        inc     si
        cmp     si, 256
        jb      .symbol
        mov     ax, [next_para]
        call    BuildDecodeTable
        add     di, 15
        mov     cl, 4
        shr     di, cl
        mov     ax, [next_para]
        add     [next_para], di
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

; Method 1: the coded stream back into the file, literals and copies.
DecodeMarched:
        call    ReadCodingTables
        mov     cx, 3
        call    ReadBits
        inc     ax
        mov     [length_bias], ax
        mov     cx, 8
        call    ReadBits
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
        add     ax, [length_bias]
        push    ax
        mov     bx, 257
        call    DecodeSymbol
        mov     dl, al
        mov     bx, 256
        call    DecodeSymbol
        mov     dh, al
        pop     cx
        call    CopyMatch
        jmp     .context
.ret:
        ret

; Copies CX bytes (2..263) that begin DX bytes back; the last byte copied in AL.
; The source must lie in the history or the output so far.
CopyMatch:
        mov     bx, [fill]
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
        test    dx, dx
        jz      .bad
        lea     ax, [bx + WINDOW]
        cmp     dx, ax
        ja      .bad
        call    UseRemaining
        lea     di, [bx + OUTBUF]
        mov     si, di
        sub     si, dx
        add     bx, cx
        mov     [fill], bx
        rep     movsb                   ; byte by byte: a short distance repeats
        mov     al, [di - 1]
        ret
.bad:
        jmp     BadArchive

; ---------------------------------------------------------------- file and console
; Reads CX bytes of the archive to DS:DX; AX = bytes read, CF on error. Clobbers BX.
ReadRaw:
        mov     bx, [archive]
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

; ---------------------------------------------------------------- variables
position        dd STUB_SIZE            ; of the next record in the own file
archive         dw 0FFFFh               ; handle of the own file; none yet
prefix_length   dw 0
env_seg         dw 0
scratch_para    dw 0
table_base      dw 0
next_para       dw 0
output          dw 0
remaining       dd 0
sum             dd 0
leftover        dw 0
fill            dw 0
in_pos          dw 0
in_count        dw 0
length_bias     dw 0
bits_left       db 0
bit_buffer      db 0
dots            db 0
all_raw         db 0

        times IMAGE_SIZE - ($ - $$) db 0

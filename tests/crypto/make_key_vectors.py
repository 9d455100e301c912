#!/usr/bin/env python3
"""Computes the expected keys in key_derivation_test.cpp independently of our
C++ code: hashlib does the SHA-1, and the old variant's overwriting of the
round data is modelled on top of it (the message-schedule tail of every block
that one feeding compresses straight from the data). The AES ciphertexts come
from `openssl enc`. Run it and paste the printed table when the cases change.
"""
import hashlib
import struct
import subprocess

ROUNDS = 0x40000


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & 0xFFFFFFFF


def schedule_tail(block):
    w = list(struct.unpack('>16I', block))
    for t in range(16, 80):
        w.append(rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1))
    return struct.pack('<16I', *w[64:80])


def derive(password_ansi, salt, non_modifying):
    units = password_ansi.decode('cp1252').encode('utf-16-le')[:2 * 127]
    d = bytearray(units + (salt or b''))
    h = hashlib.sha1()
    fed = 0
    iv = bytearray(16)
    for i in range(ROUNDS):
        used = fed % 64
        h.update(bytes(d))
        if not non_modifying and used + len(d) >= 64:
            off = 64 - used
            while off + 64 <= len(d):
                d[off:off + 64] = schedule_tail(bytes(d[off:off + 64]))
                off += 64
        fed += len(d) + 3
        h.update(bytes([i & 0xFF, (i >> 8) & 0xFF, (i >> 16) & 0xFF]))
        if i % 0x4000 == 0:
            iv[i // 0x4000] = h.copy().digest()[19]
    dig = h.digest()
    key = b''.join(dig[4 * k:4 * k + 4][::-1] for k in range(4))
    return key, bytes(iv)


def cpp_text(b):
    if len(b) > 1 and len(set(b)) == 1:
        return "std::string(%d, '%c')" % (len(b), b[0])
    return '"' + ''.join(chr(c) if 32 <= c < 127 and c != 34 else '\\x%02x' % c for c in b) + '"'


SALT = bytes(range(1, 9))
CASES = [
    (b'password', None),
    (b'abcdefghij', SALT),                      # 10 characters: variants agree
    (b'A' * 30, SALT),                          # 30 characters: variants differ
    (b'B' * 40, None),                          # no salt, past 33 characters
    (b'p\xe4ssw\xf6rd\x80', SALT),              # code page 1252: a-umlaut, o-umlaut, euro sign
    (b'x' * 127, SALT),                         # several overwritten blocks per round
]
PLAIN = bytes(range(48))

for pw, salt in CASES:
    for variant in (True, False):
        key, iv = derive(pw, salt, variant)
        ct = subprocess.run(['openssl', 'enc', '-aes-128-cbc', '-nopad', '-K', key.hex(), '-iv', iv.hex()],
                            input=PLAIN, capture_output=True, check=True).stdout
        print('    {%s, %s, %s,\n     "%s", "%s",\n     "%s"},' % (
            cpp_text(pw), 'true' if salt else 'false', 'true' if variant else 'false',
            key.hex(), iv.hex(), ct.hex()))

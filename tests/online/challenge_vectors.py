#!/usr/bin/env python3
"""Answers to the reporting master's challenge, computed independently of the engine's code.

The answer is the challenge's bytes run through a byte cipher and written in Base64:
  - key schedule: S = 0..255; j = 0; for i in 0..255: j = (j + S[i] + key[i % len(key)]) mod 256;
    swap S[i], S[j];
  - then i = j = 0 and for each data byte b: i = (i + b + 1) mod 256; j = (j + S[i]) mod 256;
    swap S[i], S[j]; out = b xor S[(S[i] + S[j]) mod 256];
  - Base64 with the standard alphabet, 4 characters for every 3 bytes, a last partial group
    filled with zero bits and still written as 4 characters, no '=' padding.

Prints one vector a line: secret, challenge and answer, separated by single spaces.
With --check FILE it compares its output with FILE instead and exits 1 on a difference.
"""
import sys

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"

VECTORS = [
    ("gT4qZp", "ABCDEF807F000001A7A1"),
    ("gT4qZp", "QWERTY00C0A8010A6987"),
    ("Xy9kL2", "HELLOWORLD80000000000000"),
    ("a", "Z"),
    ("abcdef", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDE"),
    ("k3Y!x#", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"),
]


def schedule(key):
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) % 256
        state[i], state[j] = state[j], state[i]
    return state


def encipher(key, data):
    state = schedule(key)
    i = j = 0
    out = bytearray()
    for b in data:
        i = (i + b + 1) % 256
        j = (j + state[i]) % 256
        state[i], state[j] = state[j], state[i]
        out.append(b ^ state[(state[i] + state[j]) % 256])
    return bytes(out)


def base64_unpadded(data):
    text = []
    for at in range(0, len(data), 3):
        group = data[at:at + 3] + bytes(3 - len(data[at:at + 3]))
        value = (group[0] << 16) | (group[1] << 8) | group[2]
        for shift in (18, 12, 6, 0):
            text.append(ALPHABET[(value >> shift) & 0x3F])
    return "".join(text)


def lines():
    for secret, challenge in VECTORS:
        answer = base64_unpadded(encipher(secret.encode("ascii"), challenge.encode("ascii")))
        yield f"{secret} {challenge} {answer}"


def main(argv):
    produced = "\n".join(lines()) + "\n"
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], encoding="ascii") as stored:
            if stored.read() != produced:
                print("challenge vectors differ from " + argv[2], file=sys.stderr)
                return 1
        return 0
    sys.stdout.write(produced)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (small request messages and texts)."""
import json
import os
import struct
import sys

TYPES = {"array": 1, "table": 2, "string": 3, "int64": 4, "int32": 5, "int8": 7, "double": 8}


def pad(b):
    return b + b"\0" * (-len(b) % 4)


def attr(type_id, name, payload):
    nm = name.encode()
    hdr = pad(struct.pack(">H", len(nm)) + nm + b"\0")
    body = hdr + payload
    return pad(struct.pack(">I", 0x80000000 | (type_id << 24) | (len(body) + 4)) + body)


def field(name, v):
    if isinstance(v, bool):
        return attr(TYPES["int8"], name, bytes([int(v)]))
    if isinstance(v, int):
        if -2**31 <= v < 2**31:
            return attr(TYPES["int32"], name, struct.pack(">i", v))
        return attr(TYPES["int64"], name, struct.pack(">q", v))
    if isinstance(v, float):
        return attr(TYPES["double"], name, struct.pack(">d", v))
    if isinstance(v, str):
        return attr(TYPES["string"], name, v.encode() + b"\0")
    if isinstance(v, list):
        return attr(TYPES["array"], name, b"".join(field("", e) for e in v))
    return attr(TYPES["table"], name, b"".join(field(k, e) for k, e in v.items()))


def payload(obj):
    return b"".join(field(k, v) for k, v in obj.items())


SERVER = {"url": "opc.tcp://127.0.0.1:4840", "timeout": 1000, "identity": 1,
          "username": "u", "password": "p", "security_mode": 0, "tcl": ["a", "b"]}
NODE = {"ns": "1", "type": "1", "id": "Demo.Int32", "node_id": "n1", "server_id": "s1"}
REQUESTS = {
    "server": SERVER,
    "server_node": {"server": SERVER, "server_node": NODE},
    "value": {"server": SERVER, "server_node": NODE,
              "group_value": {"prefix": "T=", "postfix": ";", "replacement": "x"}},
    "group": {"group": {"fail_mode": 1, "prefix": "[", "midfix": ",", "postfix": "]",
                        "replacement": "bad", "nested": {"a": 1}},
              "group_values": [{"server_node": "n1", "enabled": 1}],
              "server_nodes": [NODE], "servers": [dict(SERVER, id="s1")]},
}


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main(root):
    for name, req in REQUESTS.items():
        write(os.path.join(root, "bridges"), name, payload(req))
        write(os.path.join(root, "zonf"), name, payload(req))
        write(os.path.join(root, "json"), name, json.dumps(req).encode())
    write(os.path.join(root, "uci"), "package",
          b"package opcua_client\nconfig main 'main'\n\toption debug '7'\n"
          b"config server 'demo'\n\toption url \"opc.tcp://x\"\n\tlist tcl 'a'\n\tlist tcl b\n"
          b"# comment\nconfig value_group\n\toption period 2\n")
    for i, (ns, t, ident) in enumerate([("1", "0", "2258"), ("3", "1", "Pump.Speed"),
                                        ("0", "2", "72962B91-FA75-4AE6-8D28-B404DC7DAF63"),
                                        ("2", "3", "aGVsbG8=")]):
        write(os.path.join(root, "node_id"), f"id{i}", f"{ns}\0{t}\0{ident}".encode())


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus"))

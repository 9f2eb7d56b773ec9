#!/usr/bin/python3
"""Decodes a serialized stream statistics record with the protobuf runtime.

The message type is built from the member table dump (field number, name,
kind per member), so the check is independent of the engine's own encoder:
every expected field must decode with its value, and nothing else may be set.
Usage: decode_stream_record.py <dir with table.json, expected.json, record.bin>
"""
import json
import math
import struct
import sys

from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

F = descriptor_pb2.FieldDescriptorProto
SCALAR = {
    "bool": F.TYPE_BOOL, "int32": F.TYPE_INT32, "uint32": F.TYPE_UINT32,
    "int64": F.TYPE_INT64, "uint64": F.TYPE_UINT64, "float": F.TYPE_FLOAT,
    "double": F.TYPE_DOUBLE, "string": F.TYPE_STRING, "enum": F.TYPE_INT32,
}


def build(table):
    file_proto = descriptor_pb2.FileDescriptorProto(name="stream_record_check.proto",
                                                     package="check", syntax="proto2")
    msg = file_proto.message_type.add(name="StreamsInfoMessage")
    for row in table:
        kind = row["kind"]
        repeated = kind.startswith("list_")
        base = kind[5:] if repeated else kind
        msg.field.add(name=row["name"], number=row["field"], type=SCALAR[base],
                      label=F.LABEL_REPEATED if repeated else F.LABEL_OPTIONAL)
    pool = descriptor_pool.DescriptorPool()
    pool.Add(file_proto)
    desc = pool.FindMessageTypeByName("check.StreamsInfoMessage")
    try:
        return message_factory.GetMessageClass(desc)
    except AttributeError:
        return message_factory.MessageFactory(pool).GetPrototype(desc)


def same(kind, got, want):
    if kind.startswith("list_"):
        return len(got) == len(want) and all(same(kind[5:], g, w) for g, w in zip(got, want))
    if kind == "float":
        return got == struct.unpack("<f", struct.pack("<f", want))[0]
    if kind == "double":
        return got == want or (math.isnan(got) and math.isnan(want))
    return got == want


def main(folder):
    table = json.load(open(folder + "/table.json"))
    expected = json.load(open(folder + "/expected.json"))
    by_number = {row["field"]: row for row in table}
    cls = build(table)
    msg = cls()
    msg.ParseFromString(open(folder + "/record.bin", "rb").read())
    errors = []
    for number_text, want in expected.items():
        row = by_number[int(number_text)]
        got = getattr(msg, row["name"])
        if not row["kind"].startswith("list_") and not msg.HasField(row["name"]):
            errors.append("field %s (%s) missing" % (number_text, row["name"]))
        elif not same(row["kind"], list(got) if row["kind"].startswith("list_") else got, want):
            errors.append("field %s (%s): %r, want %r" % (number_text, row["name"], got, want))
    present = {fd.number for fd, _ in msg.ListFields()}
    extra = present - {int(n) for n in expected}
    if extra:
        errors.append("unexpected fields %s" % sorted(extra))
    if errors:
        print("\n".join(errors))
        return 1
    print("decoded %d fields" % len(present))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

#!/usr/bin/env python3
"""A TCP proxy that stands for a distant server: everything it forwards arrives a fixed
one-way latency late, in order, with no bandwidth limit, so that what a client pays for round
trips (one request after another, new connections) shows on 127.0.0.1.

    delay_proxy.py UPSTREAM_HOST:PORT [--latency-ms MS] [--port N]

It listens on 127.0.0.1, prints its port as one line on standard output, and runs until it is
killed. Each connection it accepts gets one of its own to the upstream. Bytes in either
direction are delivered MS milliseconds (default 25, a 50 ms round trip) after they were
read; the first bytes a client sends are held back one round trip more, since a real
connection's handshake costs that before a request can leave.
"""

import argparse
import asyncio
import sys

CHUNK = 64 * 1024


async def pump(reader, writer, latency, hold):
    """Copies reader to writer, each chunk due `latency` seconds after it was read (plus
    `hold` for the first). A queue between the reading and the writing keeps the reading going
    while chunks wait, so a stream of bytes is late by the latency, not by the latency per
    chunk."""
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def read():
        extra = hold
        try:
            while True:
                data = await reader.read(CHUNK)
                queue.put_nowait((loop.time() + latency + extra, data))
                extra = 0.0
                if not data:
                    return
        except (ConnectionError, OSError):
            queue.put_nowait((loop.time() + latency, b""))

    reading = asyncio.create_task(read())
    try:
        while True:
            due, data = await queue.get()
            delay = due - loop.time()
            if delay > 0:
                await asyncio.sleep(delay)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        reading.cancel()
    finally:
        await asyncio.gather(reading, return_exceptions=True)


async def serve(client_reader, client_writer, host, port, latency):
    try:
        upstream_reader, upstream_writer = await asyncio.open_connection(host, port)
    except OSError:
        client_writer.close()
        return
    try:
        await asyncio.gather(
            pump(client_reader, upstream_writer, latency, 2 * latency),
            pump(upstream_reader, client_writer, latency, 0.0),
        )
    finally:
        for writer in (client_writer, upstream_writer):
            writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("upstream", help="HOST:PORT")
    parser.add_argument("--latency-ms", type=float, default=25.0)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    host, _, port = args.upstream.rpartition(":")
    latency = args.latency_ms / 1000.0

    server = await asyncio.start_server(
        lambda r, w: serve(r, w, host, int(port), latency), "127.0.0.1", args.port
    )
    sys.stdout.write(f"{server.sockets[0].getsockname()[1]}\n")
    sys.stdout.flush()
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass

# What the update benchmarks share: the synthetic client, nginx serving a published one, and
# the lists and timings around them. Sourced by bench/update.sh and bench/links.sh, which set
# WORK (a scratch folder of their own) first and call stop_nginx from their cleanup.

NGINX_PID=

# make_client ROOT FILES TOTAL_MIB: sizes from a few KiB to one large file, summing to about
# TOTAL_MIB, the way a real client's are spread.
# make_client ROOT FILES MIN_KIB MAX_KIB: sizes spread evenly between the two.
# Either way text-like and random parts are mixed so that packages compress as real game files
# do, and the seed is fixed so that every run fetches the same sizes.
make_client() {
    python3 - "$@" <<'PY'
import os, random, sys
root, files = sys.argv[1], int(sys.argv[2])
rng = random.Random(1916)
if len(sys.argv) == 4:
    total = int(sys.argv[3]) << 20
    weights = [rng.paretovariate(1.2) for _ in range(files)]
    scale = total / sum(weights)
    sizes = [max(1024, int(w * scale)) for w in weights]
else:
    low, high = int(sys.argv[3]) << 10, int(sys.argv[4]) << 10
    sizes = [rng.randint(low, high) for _ in range(files)]
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(2000)]
for i, size in enumerate(sizes):
    path = os.path.join(root, f"data{i % 7}", f"file{i}.bin")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.5:
            out += b" ".join(rng.choice(words) for _ in range(200)) + b"\n"
        else:
            out += os.urandom(2048)
    with open(path, "wb") as f:
        f.write(out[:size])
PY
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_nginx ROOT: serves ROOT on 127.0.0.1:$PORT (a free port it picks) and waits until the
# published manifest can be fetched. Sets PORT and NGINX_PID.
start_nginx() {
    PORT=$(free_port)
    mkdir -p "$WORK/nginx"
    local user_line=
    [ "$(id -u)" -eq 0 ] && user_line="user root;"
    cat >"$WORK/nginx/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events {}
http {
    access_log off;
    sendfile on;
    client_body_temp_path $WORK/nginx/body;
    proxy_temp_path $WORK/nginx/proxy;
    fastcgi_temp_path $WORK/nginx/fastcgi;
    uwsgi_temp_path $WORK/nginx/uwsgi;
    scgi_temp_path $WORK/nginx/scgi;
    server {
        listen 127.0.0.1:$PORT;
        root $1;
    }
}
CONF
    nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" &
    NGINX_PID=$!
    for _ in $(seq 100); do
        curl -sf "http://127.0.0.1:$PORT/update1916/xml/Quenloft.xml" >/dev/null && break
        sleep 0.1
    done
}

stop_nginx() {
    if [ -n "$NGINX_PID" ]; then
        kill "$NGINX_PID" 2>/dev/null || true
        wait "$NGINX_PID" 2>/dev/null || true
    fi
    NGINX_PID=
}

# package_names MANIFEST: each file's name and digest, one file a line.
package_names() {
    grep -o 'filename="[^"]*" filesize="[^"]*" fileversion="[^"]*" md5="[^"]*"' "$1" |
        sed 's/filename="\([^"]*\)" filesize="[^"]*" fileversion="[^"]*" md5="\([^"]*\)"/\1 \2/'
}

# curl_config MANIFEST BASE OUT: a curl config fetching every package below BASE to OUT/NAME.tl,
# or to /dev/null when OUT is /dev/null.
curl_config() {
    echo "no-progress-meter"
    echo "fail"
    echo "create-dirs"
    package_names "$1" | while read -r name _; do
        echo "url = \"${2}7Zip//$name.tl\""
        if [ "$3" = /dev/null ]; then
            echo "output = \"/dev/null\""
        else
            echo "output = \"$3/$name.tl\""
        fi
    done
}

now() { date +%s.%N; }
since() { awk -v a="$(now)" -v b="$1" 'BEGIN { print a - b }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

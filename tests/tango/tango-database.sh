#!/bin/sh
# A Tango database of its own, on free loopback ports, for the tests and the screenshots: MariaDB
# with its data in FOLDER, and Tango's DataBaseds from Debian's tango-db package, installed or
# unpacked (by the Makefile) under VELK_TANGO_DB_ROOT.
#
#   tango-database.sh start FOLDER            prints the TANGO_HOST, 127.0.0.1:PORT
#   tango-database.sh stop-databaseds FOLDER  ends DataBaseds alone: the database is down
#   tango-database.sh start-databaseds FOLDER on the same port again
#   tango-database.sh stop FOLDER
#
# Exits with 77 when something it needs is missing, and says what.
set -eu

command=$1
folder=$2

databaseds=""
for root in "${VELK_TANGO_DB_ROOT:-}" ""; do
    if [ -x "$root/usr/lib/tango/DataBaseds" ]; then
        databaseds=$root/usr/lib/tango/DataBaseds
        tango_db_root=$root
        break
    fi
done

need() {
    for program in "$@"; do
        command -v "$program" >/dev/null 2>&1 || {
            echo "no $program: install mariadb-server-core and mariadb-client-core" >&2
            exit 77
        }
    done
    if [ -z "$databaseds" ]; then
        echo "no DataBaseds: install tango-db, or let make unpack it into the build folder" >&2
        exit 77
    fi
}

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits until FILE holds TEXT, at most 20 s; fails when the process of PIDFILE ends first.
wait_for() {
    tries=0
    until grep -q "$2" "$1" 2>/dev/null; do
        tries=$((tries + 1))
        if [ $tries -gt 400 ] || ! kill -0 "$(cat "$3")" 2>/dev/null; then
            return 1
        fi
        sleep 0.05
    done
}

# Another program may take a free port before the server binds it: then a new one is tried.
start_on_free_port() {
    for try in 1 2 3 4 5; do
        free_port >"$folder/$1_port"
        "start_$1" && return 0
        stop_pid "$folder/$1.pid"
    done
    echo "$1 did not start:" >&2
    cat "$folder/$1.log" >&2
    exit 1
}

start_databaseds() {
    rm -f "$folder/databaseds.log"
    MYSQL_USER=root MYSQL_PASSWORD= MYSQL_HOST=127.0.0.1:$(cat "$folder/mariadbd_port") \
        "$databaseds" 2 -ORBendPoint "giop:tcp:127.0.0.1:$(cat "$folder/databaseds_port")" \
        >"$folder/databaseds.log" 2>&1 &
    echo $! >"$folder/databaseds.pid"
    wait_for "$folder/databaseds.log" "Ready to accept request" "$folder/databaseds.pid"
}

start_mariadbd() {
    rm -f "$folder/mariadbd.log"
    mariadbd --no-defaults --datadir="$folder/data" --tmpdir="$folder/tmp" --socket="$folder/mariadb.sock" \
        --port="$(cat "$folder/mariadbd_port")" --bind-address=127.0.0.1 --user="$user" \
        --pid-file="$folder/mariadbd.pidfile" >"$folder/mariadbd.log" 2>&1 &
    echo $! >"$folder/mariadbd.pid"
    wait_for "$folder/mariadbd.log" "ready for connections" "$folder/mariadbd.pid"
}

stop_pid() {
    if [ -f "$1" ]; then
        pid=$(cat "$1")
        kill "$pid" 2>/dev/null || true
        tries=0
        while kill -0 "$pid" 2>/dev/null && [ $tries -lt 200 ]; do
            tries=$((tries + 1))
            sleep 0.05
        done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$1"
    fi
}

case $command in
start)
    PATH=$PATH:/usr/sbin
    need mariadb-install-db mariadbd mariadb
    # Temporary tables of its own: two databases set up side by side in /tmp disturb each other's.
    mkdir -p "$folder/tmp"
    # mariadbd runs as the user who starts it, root included, with nothing of the system's set-up.
    user=$(id -un)
    mariadb-install-db --no-defaults --datadir="$folder/data" --tmpdir="$folder/tmp" --user="$user" \
        --auth-root-authentication-method=normal --skip-test-db >"$folder/install.log" 2>&1 || {
        echo "mariadb-install-db failed:" >&2
        cat "$folder/install.log" >&2
        exit 1
    }
    start_on_free_port mariadbd
    mariadb --no-defaults --socket="$folder/mariadb.sock" -uroot -e "CREATE DATABASE tango"
    # The package's schema reads its parts from where the package installs them.
    sed "s#/usr/share/tango-db/#$tango_db_root/usr/share/tango-db/#" \
        "$tango_db_root/usr/share/dbconfig-common/data/tango-db/install/mysql" |
        mariadb --no-defaults --socket="$folder/mariadb.sock" -uroot tango
    start_on_free_port databaseds
    echo "127.0.0.1:$(cat "$folder/databaseds_port")"
    ;;
stop-databaseds)
    stop_pid "$folder/databaseds.pid"
    ;;
start-databaseds)
    need
    start_databaseds || {
        echo "DataBaseds did not start again:" >&2
        cat "$folder/databaseds.log" >&2
        exit 1
    }
    ;;
stop)
    stop_pid "$folder/databaseds.pid"
    stop_pid "$folder/mariadbd.pid"
    ;;
*)
    echo "usage: $0 start|stop-databaseds|start-databaseds|stop FOLDER" >&2
    exit 2
    ;;
esac

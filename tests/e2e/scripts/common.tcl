# Shared steps of the end-to-end scripts: the real telnet client against
# the server on 127.0.0.1, each step waiting for the text it needs or
# failing with the reason (the test reads the exit code: 0 = every step).
set timeout 20
log_user 1

proc fail {why} {
  puts "\nE2E FAILED: $why"
  exit 1
}

# Waits for `text` (exactly) from the current connection.
proc see {text} {
  global spawn_id
  expect {
    -ex $text {}
    timeout { fail "timed out waiting for \"$text\"" }
    eof { fail "connection closed while waiting for \"$text\"" }
  }
}

# Types `line` and waits for `text`.
proc answer {line text} {
  global spawn_id
  send "$line\r"
  see $text
}

# Waits until the server closes the connection.
proc see_close {} {
  global spawn_id
  expect {
    eof {}
    timeout { fail "the connection stayed open" }
  }
}

# Connects; mode "line" turns the client to line mode (it then echoes and
# edits lines itself and sends whole lines). Returns the connection.
proc connect {port mode} {
  global spawn_id
  spawn telnet 127.0.0.1 $port
  see "User-ID (or NEW): "
  if {$mode eq "line"} {
    send "\035"
    see "telnet>"
    send "mode line\r"
  }
  return $spawn_id
}

proc logon {id password} {
  answer $id "Password: "
  answer $password "Select: "
}

proc signup {id password} {
  answer "NEW" "Choose a User-ID"
  answer $id "Choose a password"
  answer $password "again"
  answer $password "Welcome, $id!"
  see "Select: "
}

proc goodbye {} {
  answer "g" "Goodbye"
  see_close
}

proc passed {} {
  puts "\nE2E PASSED"
  exit 0
}

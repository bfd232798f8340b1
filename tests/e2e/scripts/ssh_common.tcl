# Steps of the SSH scripts: the real OpenSSH client against the server on
# 127.0.0.1, on top of common.tcl's steps. Every client reads no user or
# system configuration (-F /dev/null) and keeps the host key in the
# known_hosts file it is given, under one alias, so a restart on another
# port still finds the key it saw.
source [file join [file dirname [info script]] common.tcl]
set env(TERM) "xterm"

# Starts `ssh -p port user@127.0.0.1` with `options` (a list of -o
# settings and flags) added; `strict` is the StrictHostKeyChecking value.
proc ssh_connect {port user known_hosts strict options} {
  global spawn_id spawn_out
  set argv [list ssh -F /dev/null -p $port \
      -o UserKnownHostsFile=$known_hosts -o StrictHostKeyChecking=$strict \
      -o HostKeyAlias=quillmere-e2e -o ConnectTimeout=10 \
      -o ServerAliveInterval=0]
  foreach option $options { lappend argv $option }
  lappend argv "$user@127.0.0.1"
  eval spawn $argv
  return $spawn_id
}

# Answers the client's password prompt (password or keyboard-interactive).
proc give_password {password} {
  global spawn_id
  expect {
    -re {[Pp]assword: $} { send "$password\r" }
    timeout { fail "no password prompt" }
    eof { fail "closed before the password prompt" }
  }
}

# The top menu's Goodbye, then the client's end.
proc ssh_goodbye {} {
  answer "G" "Call again"
  see_close
}

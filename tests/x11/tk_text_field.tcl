# An empty Tk text field that has the X input focus, for the typing tests.
# It reads key presses as any Tk application does, in its own event loop.
# Commands, one a line on stdin: "clear" empties the field and answers "ok";
# "get" answers the field's text as hex of its UTF-8 bytes. "ready" comes
# once the field has the focus.
wm geometry . 600x200+0+0
text .t
pack .t -fill both -expand 1
fconfigure stdin -blocking 0 -translation lf -encoding utf-8
fconfigure stdout -translation lf -encoding utf-8 -buffering line

proc command {} {
  if {[gets stdin line] < 0} {
    if {[eof stdin]} { exit }
    return
  }
  switch -- $line {
    clear { .t delete 1.0 end; puts ok }
    get { puts [binary encode hex [encoding convertto utf-8 [.t get 1.0 end-1c]]] }
  }
}

tkwait visibility .t
focus -force .t
update
fileevent stdin readable command
puts ready

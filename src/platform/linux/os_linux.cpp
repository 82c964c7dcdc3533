// The Linux Os backend (XDG folders, getrandom, autostart entry).

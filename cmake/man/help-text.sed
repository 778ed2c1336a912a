# The programs' --help as a manual page shows it (sed -E): what the command-line library
# prints of its own (value types, REQUIRED, validators) is no help to a reader of the
# page, and the exit statuses have a section of their own there.
/^Exit status:/,/^$/d
s/^Positionals:$/Arguments:/
# A positional's type and REQUIRED, after its name: "  IMAGE TEXT REQUIRED".
s/^(  [A-Za-z][A-Za-z0-9_.-]*) (TEXT|UINT|INT|FLOAT|NUMBER|BOOLEAN)( REQUIRED)?( |$)/\1\4/
# A value's type, check and range: the name, or the check's (TEXT:FILE is FILE); a
# bare type (UINT:UINT) is a number N.
s/ (UINT|INT|FLOAT|NUMBER):(UINT|INT|FLOAT|NUMBER) in \[[^]]*\]/ N/
s/ (TEXT|UINT|INT|FLOAT|NUMBER):([A-Z][A-Z_]*)(\([a-z ]*\))?/ \2/
s/ ([A-Z][A-Z_]*):(TEXT|UINT|INT|FLOAT|NUMBER)( in \[[^]]*\])?/ \1/
s/ (UINT|INT|FLOAT|NUMBER)( |$)/ N\2/
# A choice of values, "FORMAT:{xlsx,csv,xls}", as the values themselves: xlsx|csv|xls.
/^ +-/{
  s/ [A-Z][A-Z_]*:\{([^}]*)\}/ {\1}/
  :choice
  s/\{([^},]*),/{\1|/
  t choice
  s/\{([^}]*)\}/\1/
  s/^(  -.*[^ ]) REQUIRED( |$)/\1\2/
}

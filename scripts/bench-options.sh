# The benchmark scripts' command line, sourced by each: every option --NAME VALUE sets the
# script's variable NAME (dashes as underscores), a flag sets it to true, --help prints the
# script's header. Only the names the script lists are taken.
#
#   bench_options SCRIPT HELP_LINES "NAME ..." "FLAG ..." "$@"
bench_options() {
    local script=$1 help=$2 names=" $3 " flags=" $4 " name
    shift 4
    while [ $# -gt 0 ]; do
        name=${1#--}
        name=${name//-/_}
        if [ "$1" = -h ] || [ "$1" = --help ]; then
            sed -n "2,${help}p" "$script"
            exit 0
        elif [ "$1" != "--$name" ] || [ -z "$name" ]; then
            :
        elif [[ "$flags" == *" $name "* ]]; then
            printf -v "$name" true
            shift
            continue
        elif [[ "$names" == *" $name "* ]] && [ $# -ge 2 ]; then
            printf -v "$name" '%s' "$2"
            shift 2
            continue
        fi
        echo "$(basename "$script"): unknown argument $1 (see --help)" >&2
        exit 2
    done
}

#!/usr/bin/perl
# Writes a Korvel database as a handheld leaves it, with Palm::PDB and this file's own
# idea of the record layout (not the project's code): every byte that no field covers
# (in the records and the category block) is random and not zero, some records carry
# bytes after their last field, and the texts are Windows-1252, with accented letters,
# the euro sign, control characters and the five bytes Windows-1252 leaves undefined.
# Masks may carry byte 0's bit 0x80, which belongs to no column, and reals may be NaN
# (with payloads) or infinite.
#
#   perl filler-image.pl SEED EXERCISES LOGS OUT.pdb
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;

my ($seed, $exercises, $logs, $out) = @ARGV;
die "usage: filler-image.pl SEED EXERCISES LOGS OUT.pdb\n" unless defined $out;
srand($seed);

# The 31 columns: mask byte, bit, kind (r: real per set, R: one real, i: integer per
# set, I: one integer, t: text), in value-area order.
my @columns = (
    [0, 0x40, 'r'], [0, 0x20, 'r'], [0, 0x10, 'r'], [0, 0x08, 'r'], [0, 0x04, 'r'], [0, 0x02, 'r'],
    [0, 0x01, 'r'], [1, 0x80, 'r'], [1, 0x40, 'r'], [1, 0x20, 'r'], [1, 0x10, 'r'], [1, 0x08, 'I'],
    [1, 0x04, 'I'], [1, 0x02, 'i'], [1, 0x01, 'I'], [2, 0x80, 'r'], [2, 0x40, 'r'], [2, 0x20, 'r'],
    [3, 0x20, 'I'], [3, 0x10, 'I'], [3, 0x08, 'R'], [3, 0x04, 'R'], [2, 0x10, 't'], [2, 0x08, 't'],
    [2, 0x04, 't'], [2, 0x02, 't'], [2, 0x01, 't'], [3, 0x80, 't'], [3, 0x40, 't'], [3, 0x02, 't'],
    [3, 0x01, 't'],
);
my @texts = ("caf\xE9", "cr\xE8me br\xFBl\xE9e", "\x80 12", "na\xEFve \x93quoted\x94", "\x81\x8D\x8F\x90\x9D",
             "tab\there", "bell\x07", "\xDFtrength \xBD", "", "plain");
my @names = ("Bench Press", "S\xE4tze", "Kniebeuge \xFC", "Caf\xE9 Run", "Row \x81", "Curl \x9F");

sub junk { my $n = shift; return join '', map { chr(1 + int(rand(255))) } 1 .. $n; }
sub tail { return rand() < 0.5 ? '' : junk(1 + int(rand(6))); }

my $pdb = Palm::Raw->new;
$pdb->{name} = "Korvel Data \xE9";
$pdb->{type} = 'DATA';
$pdb->{creator} = 'KoRv';
$pdb->{attributes}{backup} = 1;
$pdb->{ctime} = $pdb->{mtime} = $pdb->{baktime} = 1700000000;
my $categories = pack('n', 0x0006);
my @category_names = ("Unfiled", "Log", "\xDCbungen", "Caf\xE9", "fifteen bytes!!");
for my $i (0 .. 15) {
    my $name = $category_names[$i] // '';
    $categories .= $name . "\0" . junk(15 - length $name);
}
$categories .= pack('C16', 0 .. 15) . junk(4);
$pdb->{appinfo} = $categories;
$pdb->{records} = [];

my @exercise_ids;
for my $n (0 .. $exercises - 1) {
    my $id = 0x1000 + $n;
    push @exercise_ids, $id;
    my @mask = (int(rand(256)), int(rand(256)), int(rand(256)), int(rand(256)));
    my $name = $names[$n % @names] . ($n >= @names ? " $n" : '');
    my $data = junk(10) . pack('C4', @mask) . junk(21) . $name . "\0" . tail();
    push @{$pdb->{records}}, {id => $id, category => 2, attributes => {}, data => $data};
}
for my $n (0 .. $logs - 1) {
    my $sets = rand() < 0.2 ? 0xFFFF : 1 + int(rand(5));
    my $count = $sets == 0xFFFF ? 1 : $sets;
    my @mask = (rand() < 0.3 ? 0x80 : 0, 0, 0, 0);
    my $values = '';
    for my $column (@columns) {
        next if rand() < 0.7;
        my ($byte, $bit, $kind) = @$column;
        $mask[$byte] |= $bit;
        my $times = ($kind eq 'r' || $kind eq 'i') ? $count : 1;
        for (1 .. $times) {
            if ($kind eq 'r' || $kind eq 'R') {
                my @odd = ('7ff8000000000000', 'fff8000000000001', '7ff0000000000123', '7ff0000000000000',
                           'fff0000000000000');
                $values .= rand() < 0.1 ? pack('H16', $odd[int(rand(@odd))]) : pack('d>', int(rand(4000)) / 8 - 100);
            } elsif ($kind eq 'i' || $kind eq 'I') {
                $values .= pack('n', int(rand(65536)));
            } else {
                $values .= $texts[int(rand(@texts))] . "\0";
            }
        }
    }
    my $data = junk(6) . pack('nNN', 302 + int(rand(3)) - 1, 3700000000 + $n * 86400, $exercise_ids[$n % @exercise_ids])
             . junk(14) . pack('n', $sets) . pack('C4', @mask) . junk(8) . $values . tail();
    push @{$pdb->{records}}, {id => 0x2000 + $n, category => 1, attributes => {}, data => $data};
}
$pdb->Write($out);

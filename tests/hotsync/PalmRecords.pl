#!/usr/bin/perl
# Prints what Palm::PDB reads from a database file, one line per field and record, so
# that files written by the HotSync can be compared as another program sees them.
# Prints "SKIPPED: ..." and exits 0 when Palm::PDB is not installed.
use strict;
use warnings;

unless (eval { require Palm::PDB; require Palm::Raw; Palm::Raw->import; 1 }) {
    print "SKIPPED: Palm::PDB is not installed (Debian's libpalm-perl)\n";
    exit 0;
}
@ARGV == 1 or die "usage: PalmRecords.pl FILE\n";
my $pdb = Palm::PDB->new;
$pdb->Load($ARGV[0]);
printf "name %s\ntype %s\ncreator %s\nversion %d\n", $pdb->{name}, $pdb->{type}, $pdb->{creator}, $pdb->{version};
print "attributes ", join(",", sort grep { $pdb->{attributes}{$_} } keys %{ $pdb->{attributes} }), "\n";
print "appinfo ", unpack("H*", $pdb->{appinfo} // ""), "\n";
print "sortinfo ", unpack("H*", $pdb->{sort} // ""), "\n";
my @records = @{ $pdb->{records} // [] };
print "records ", scalar(@records), "\n";
for my $record (@records) {
    my $flags = join(",", sort grep { $record->{attributes}{$_} } keys %{ $record->{attributes} });
    printf "record %d category %d attributes [%s] data %s\n", $record->{id}, $record->{category} // 0, $flags,
        unpack("H*", $record->{data} // "");
}

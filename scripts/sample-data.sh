#!/usr/bin/env bash
# Prepares a working folder holding a data folder with one sample database, unless
# the data folder already exists. The data folder belongs to the user and to the
# group "firebird", so that both the tool and the server (which runs as user
# "firebird") may create and remove files in it, and no other user may enter it. A
# working folder that exists keeps its owner and mode.
#   sample-data.sh WORK_FOLDER
set -euo pipefail
source "$(dirname "$0")/common.sh"
work=${1:?usage: sample-data.sh WORK_FOLDER}
data=$work/data
user=$(id -un)

[ -d "$data" ] && exit 0

# make_folder PATH OWNER:GROUP MODE: creates the folder with that owner and mode.
# A folder that exists already (/tmp, a home folder) keeps its own.
make_folder() {
    local path=$1 owner=$2 mode=$3
    as_root mkdir -p -- "$(dirname "$path")"
    as_root mkdir -m 0700 -- "$path" 2>/dev/null || {
        [ -d "$path" ] || die "$path exists and is no folder"
        return 0
    }
    as_root chown -- "$owner" "$path"
    as_root chmod -- "$mode" "$path"
}

say "Preparing $data with a sample database..."
make_folder "$work" "$user:" 0755
make_folder "$data" "$user:firebird" 2770

as_admin isql-fb -q -b <<SQL
create database 'localhost:$data/EXEMPLE.QDX' page_size 8192 default character set UTF8;
create table CLIENTS (ID integer not null primary key, NOM varchar(60), VILLE varchar(40));
create table ARTICLES (ID integer not null primary key, LIBELLE varchar(80), PRIX numeric(12,2));
create table COMMANDES (ID integer not null primary key, CLIENT_ID integer references CLIENTS,
                        ARTICLE_ID integer references ARTICLES, QUANTITE integer, LE date);
create index COMMANDES_LE on COMMANDES (LE);
commit;
set term ^;
execute block as
  declare i integer = 1;
begin
  while (i <= 500) do begin
    insert into CLIENTS values (:i, 'Client ' || :i, case mod(:i, 3) when 0 then 'Lyon' when 1 then 'Paris' else 'Nantes' end);
    i = i + 1;
  end
  i = 1;
  while (i <= 200) do begin
    insert into ARTICLES values (:i, 'Article ' || :i, :i * 2.5);
    i = i + 1;
  end
  i = 1;
  while (i <= 5000) do begin
    insert into COMMANDES values (:i, mod(:i, 500) + 1, mod(:i, 200) + 1, mod(:i, 7) + 1, dateadd(mod(:i, 365) day to date '2026-01-01'));
    i = i + 1;
  end
end^
set term ;^
commit;
SQL
say "Sample database ready: $data/EXEMPLE.QDX (500 clients, 200 articles, 5000 commandes)."
